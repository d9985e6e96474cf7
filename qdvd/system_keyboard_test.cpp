// The system keyboard's stand-in: a Unix stream socket carrying struct
// input_event records, as the uinput device takes and gives them.
#include "qdvd/system_keyboard.h"

#include <gtest/gtest.h>
#include <linux/input.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/native/test_input_events.h"

namespace qdvd {
namespace {

using platform::Event;
using platform::Record;

class SystemKeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qdvd-system-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    const std::string path = (folder_ / "keyboard").string();
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    std::string error;
    keyboard_ = SystemKeyboard::ConnectStandIn(path, &error);
    ASSERT_TRUE(keyboard_) << error;
    system_ = accept(listener, nullptr, nullptr);
    close(listener);
    ASSERT_GE(system_, 0);
  }
  void TearDown() override {
    keyboard_.reset();
    if (system_ >= 0) close(system_);
    std::filesystem::remove_all(folder_);
  }

  // The records the system received, until `count` came.
  std::vector<Record> Received(size_t count) {
    std::vector<Record> got;
    std::vector<uint8_t> bytes;
    while (got.size() < count) {
      pollfd p = {system_, POLLIN, 0};
      if (poll(&p, 1, 10000) != 1) break;
      uint8_t buffer[256];
      const ssize_t n = read(system_, buffer, sizeof buffer);
      if (n <= 0) break;
      bytes.insert(bytes.end(), buffer, buffer + n);
      while (bytes.size() >= sizeof(input_event)) {
        input_event e;
        memcpy(&e, bytes.data(), sizeof e);
        bytes.erase(bytes.begin(), bytes.begin() + sizeof e);
        got.push_back({e.type, e.code, e.value});
      }
    }
    return got;
  }

  void SystemWrites(const std::vector<input_event>& events, size_t in_parts_of) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(events.data());
    const size_t size = events.size() * sizeof(input_event);
    for (size_t at = 0; at < size; at += in_parts_of) {
      const size_t n = std::min(in_parts_of, size - at);
      ASSERT_EQ(write(system_, bytes + at, n), static_cast<ssize_t>(n));
    }
  }

  std::filesystem::path folder_;
  std::unique_ptr<SystemKeyboard> keyboard_;
  int system_ = -1;
};

TEST_F(SystemKeyboardTest, EachKeyEventIsReportedAndTheKeysDownReleasedAtTheEnd) {
  ASSERT_TRUE(keyboard_->Write(KEY_A, 1));
  ASSERT_TRUE(keyboard_->Write(KEY_A, 2));
  ASSERT_TRUE(keyboard_->Write(KEY_LEFTSHIFT, 1));
  ASSERT_TRUE(keyboard_->Write(KEY_B, 1));
  ASSERT_TRUE(keyboard_->Write(KEY_B, 0));
  EXPECT_TRUE(keyboard_->IsDown(KEY_A));
  EXPECT_FALSE(keyboard_->IsDown(KEY_B));
  ASSERT_TRUE(keyboard_->ReleaseAll());
  const Record syn = {EV_SYN, SYN_REPORT, 0};
  EXPECT_EQ(Received(14),
            (std::vector<Record>{{EV_KEY, KEY_A, 1}, syn, {EV_KEY, KEY_A, 2}, syn,
                                 {EV_KEY, KEY_LEFTSHIFT, 1}, syn, {EV_KEY, KEY_B, 1}, syn,
                                 {EV_KEY, KEY_B, 0}, syn, {EV_KEY, KEY_A, 0}, syn,
                                 {EV_KEY, KEY_LEFTSHIFT, 0}, syn}));
  EXPECT_FALSE(keyboard_->IsDown(KEY_A));
}

// The lights as ED carries them: bit 0 Scroll, bit 1 Num, bit 2 Caps Lock;
// a record that comes in parts is taken when whole.
TEST_F(SystemKeyboardTest, TheLockLightsTheSystemSetsAreRead) {
  SystemWrites({Event(EV_LED, LED_NUML, 1), Event(EV_LED, LED_CAPSL, 1),
                Event(EV_MSC, MSC_SCAN, 5)},
               sizeof(input_event) + 3);
  uint8_t lights = 0;
  bool changed = false;
  pollfd p = {keyboard_->fd(), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 10000), 1);
  ASSERT_TRUE(keyboard_->TakeLights(&lights, &changed));
  if (lights != 0x06) {  // the rest still on its way
    ASSERT_EQ(poll(&p, 1, 10000), 1);
    ASSERT_TRUE(keyboard_->TakeLights(&lights, &changed));
  }
  EXPECT_EQ(lights, 0x06);
  SystemWrites({Event(EV_LED, LED_NUML, 0), Event(EV_LED, LED_SCROLLL, 1)}, 2 * sizeof(input_event));
  ASSERT_EQ(poll(&p, 1, 10000), 1);
  ASSERT_TRUE(keyboard_->TakeLights(&lights, &changed));
  EXPECT_TRUE(changed);
  EXPECT_EQ(lights, 0x05);
  ASSERT_TRUE(keyboard_->TakeLights(&lights, &changed));
  EXPECT_FALSE(changed) << "nothing new";
}

TEST_F(SystemKeyboardTest, AStandInThatWentIsAFailure) {
  close(system_);
  system_ = -1;
  uint8_t lights;
  bool changed;
  EXPECT_FALSE(keyboard_->TakeLights(&lights, &changed));
  EXPECT_FALSE(keyboard_->Write(KEY_A, 1));
}

}  // namespace
}  // namespace qdvd
