#include "qdvusb/receive_queue.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <thread>

namespace qdvusb {
namespace {

using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

TEST(ReceiveQueueTest, BytesQueuedBeforeAPassedDeadlineAreStillTaken) {
  ReceiveQueue queue;
  queue.Add(0x21);
  queue.Add(0x9C);
  std::array<uint8_t, 4> buffer{};
  EXPECT_EQ(2u, queue.Take(buffer.data(), 4, SteadyClock::now()));
  EXPECT_EQ(0x21, buffer[0]);
  EXPECT_EQ(0x9C, buffer[1]);
  EXPECT_EQ(0u, queue.size());
}

TEST(ReceiveQueueTest, AWaitingReaderWakesForAByteFromAnotherThread) {
  ReceiveQueue queue;
  std::thread adder([&queue] {
    std::this_thread::sleep_for(milliseconds(20));
    queue.Add(0x42);
  });
  uint8_t byte = 0;
  // The deadline is far; only the byte can end the wait early.
  const auto start = SteadyClock::now();
  EXPECT_EQ(1u, queue.Take(&byte, 1, start + std::chrono::seconds(60)));
  adder.join();
  EXPECT_EQ(0x42, byte);
  EXPECT_LT(SteadyClock::now() - start, std::chrono::seconds(30));
}

TEST(ReceiveQueueTest, ATakeForMoreThanArrivesEndsAtItsDeadline) {
  ReceiveQueue queue;
  queue.Add(1);
  std::array<uint8_t, 3> buffer{};
  const auto start = SteadyClock::now();
  EXPECT_EQ(1u, queue.Take(buffer.data(), 3, start + milliseconds(50)));
  EXPECT_GE(SteadyClock::now() - start, milliseconds(50));
}

TEST(ReceiveQueueTest, AFullQueueDropsTheNewestByte) {
  ReceiveQueue queue;
  for (size_t i = 0; i < ReceiveQueue::kCapacity; ++i) {
    ASSERT_TRUE(queue.Add(static_cast<uint8_t>(i)));
  }
  EXPECT_FALSE(queue.Add(0xFF));
  uint8_t byte = 0xEE;
  ASSERT_EQ(1u, queue.Take(&byte, 1, SteadyClock::now()));
  EXPECT_EQ(0x00, byte);  // the oldest stayed
  queue.Clear();
  EXPECT_EQ(0u, queue.size());
}

}  // namespace
}  // namespace qdvusb
