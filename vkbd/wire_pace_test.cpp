#include "vkbd/wire_pace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "vkbd/virtual_keyboard.h"

namespace vkbd {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

TEST(WirePaceTest, KeystrokesOnThePs2WireInScanCodeSet2) {
  const struct {
    const char* name;
    std::vector<uint8_t> scancodes;
    size_t bytes;
  } cases[] = {
      {"a make", {0x1E}, 1},
      {"a key, make and break", {0x1E, 0x9E}, 3},
      {"an extended key", {0xE0, 0x4B, 0xE0, 0xCB}, 5},
      {"pause", {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, 8},
      {"nothing", {}, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Ps2WireBytes(c.scancodes), c.bytes) << c.name;
  }
}

TEST(WirePaceTest, ByteTimes) {
  EXPECT_EQ(Ps2ByteTime(12), milliseconds(11));  // 132 bits at 12 kHz
  EXPECT_EQ(SerialByteTime(96, 9600), milliseconds(100));
  EXPECT_EQ(SerialByteTime(96, 0), milliseconds(100)) << "9600 when unset";
  EXPECT_EQ(SerialByteTime(1152, 115200), milliseconds(100));
}

// What a byte's answer comes back to.
class Recorder : public PathEnd {
 public:
  void Answer(uint8_t byte) override { answers.push_back(byte); }
  void LineBytes(std::span<const uint8_t> bytes) override {
    line.insert(line.end(), bytes.begin(), bytes.end());
  }
  std::vector<uint8_t> answers;
  std::vector<uint8_t> line;
};

class WireTimingTest : public ::testing::TestWithParam<WireTiming> {
 protected:
  void SetUp() override {
    platform::SetTimeScale(1.0);
    platform::ResetKeyboardInput();
  }
  void TearDown() override { platform::ResetKeyboardInput(); }

  // Sends `bytes` on `path`; the wire time spent, and the time it took.
  nanoseconds Send(VirtualKeyboard& keyboard, Path path, const std::string& bytes,
                   nanoseconds* took) {
    keyboard.TakeWireTime();
    const auto start = std::chrono::steady_clock::now();
    for (char c : bytes) keyboard.Send(path, static_cast<uint8_t>(c), &recorder_);
    *took = std::chrono::steady_clock::now() - start;
    return keyboard.TakeWireTime();
  }

  Recorder recorder_;
};

// A 16-byte memory read typed back: 10 request bytes and their 10
// acknowledgements, then 34 hex digits of 3 wire bytes each. Real timing
// spends exactly that and lasts at least as long; instant spends nothing.
TEST_P(WireTimingTest, AMemoryReadTakesItsBytesOnThePs2Wire) {
  VirtualKeyboardConfig config;
  config.wire = GetParam();
  VirtualKeyboard keyboard(config);
  nanoseconds took{};
  const nanoseconds wire =
      Send(keyboard, Path::kFilterDriver, std::string("\xEF\x0E") + "00001001", &took);
  EXPECT_EQ(recorder_.answers, std::vector<uint8_t>(10, 0xFA));
  if (GetParam() == WireTiming::kInstant) {
    EXPECT_EQ(wire, nanoseconds(0));
    return;
  }
  // Each byte's time is rounded to whole nanoseconds.
  EXPECT_NEAR(wire.count(), Ps2ByteTime(10 + 10 + 34 * 3).count(), 1000);
  EXPECT_GE(took, wire);
}

// The version string over a serial line at 9600 baud: 2 bytes, 2
// acknowledgements, 14 characters.
TEST_P(WireTimingTest, AnAnswerTakesItsBytesOnTheSerialLine) {
  VirtualKeyboardConfig config;
  config.wire = GetParam();
  VirtualKeyboard keyboard(config);
  keyboard.SetSerialRate(9600);
  nanoseconds took{};
  const nanoseconds wire = Send(keyboard, Path::kSerial, "\xEF\x10", &took);
  EXPECT_EQ(std::string(recorder_.line.begin(), recorder_.line.end()), "QDV VKBD V1.00");
  if (GetParam() == WireTiming::kInstant) {
    EXPECT_EQ(wire, nanoseconds(0));
    return;
  }
  EXPECT_NEAR(wire.count(), SerialByteTime(2 + 2 + 14, 9600).count(), 1000);
  EXPECT_GE(took, wire);
}

INSTANTIATE_TEST_SUITE_P(Timings, WireTimingTest,
                         ::testing::Values(WireTiming::kInstant, WireTiming::kReal),
                         [](const ::testing::TestParamInfo<WireTiming>& info) {
                           return std::string(info.param == WireTiming::kReal ? "Real"
                                                                              : "Instant");
                         });

}  // namespace
}  // namespace vkbd
