// The virtual keyboard's PS/2 attachment on its pseudo-terminal, the test as
// the host on the slave side (as serio_raw or a serio port's relay is): the
// PC keyboard driver's probe is answered as a PS/2 keyboard answers it, and
// the POS keyboard's own bytes still as the firmware does.
#include "vkbd/ps2_pty_keyboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace vkbd {
namespace {

using Bytes = std::vector<uint8_t>;
using platform::ScancodeSet;

class Ps2PtyKeyboardTest : public ::testing::Test {
 protected:
  void Start(ScancodeSet set) {
    keyboard_ = std::make_unique<Ps2PtyKeyboard>(FirmwareConfig{}, set);
    std::string error;
    ASSERT_TRUE(keyboard_->Open(&error)) << error;
    host_ =
        open(keyboard_->slave_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(host_, 0);
  }
  void TearDown() override {
    if (host_ >= 0) close(host_);
  }

  // Sends the bytes one by one, the keyboard handling each, and what it
  // sent back.
  Bytes Exchange(const Bytes& sent) {
    for (uint8_t byte : sent) {
      EXPECT_EQ(1, write(host_, &byte, 1));
      EXPECT_TRUE(keyboard_->Pump(10000));
    }
    Bytes got;
    pollfd p = {host_, POLLIN, 0};
    // The answers are written before Pump returns; 200 ms of quiet ends them.
    while (poll(&p, 1, 200) == 1) {
      uint8_t buffer[64];
      const ssize_t n = read(host_, buffer, sizeof buffer);
      if (n <= 0) break;
      got.insert(got.end(), buffer, buffer + n);
    }
    return got;
  }

  std::unique_ptr<Ps2PtyKeyboard> keyboard_;
  int host_ = -1;
};

TEST_F(Ps2PtyKeyboardTest, TheKeyboardDriversProbeIsAnsweredAsAKeyboardDoes) {
  struct Case {
    ScancodeSet set;
    Bytes sent;
    Bytes answered;
  };
  const Case cases[] = {
      // Identify: behind a translating controller AB 83 arrives as AB 41.
      {ScancodeSet::kSet1, {0xF2}, {0xFA, 0xAB, 0x41}},
      {ScancodeSet::kSet2, {0xF2}, {0xFA, 0xAB, 0x83}},
      // Reset: the self-test passed.
      {ScancodeSet::kSet1, {0xFF}, {0xFA, 0xAA}},
      {ScancodeSet::kSet2, {0xFF}, {0xFA, 0xAA}},
      // Disable, set the lights, enable: taken, as before.
      {ScancodeSet::kSet1, {0xF5, 0xED, 0x00, 0xF4}, {0xFA, 0xFA, 0xFA, 0xFA}},
      // F2 and FF inside a display text are its characters, not commands.
      {ScancodeSet::kSet1, {0xEC, 0xF2, 0xFF, 0x00}, {0xFA, 0xFA, 0xFA, 0xFA}},
  };
  for (const Case& c : cases) {
    Start(c.set);
    EXPECT_EQ(Exchange(c.sent), c.answered)
        << "set " << (c.set == ScancodeSet::kSet1 ? 1 : 2) << ", first byte "
        << static_cast<int>(c.sent[0]);
    close(host_);
    host_ = -1;
  }
}

}  // namespace
}  // namespace vkbd
