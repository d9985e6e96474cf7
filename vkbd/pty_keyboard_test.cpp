#include "vkbd/pty_keyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/scoped_test_config.h"
#include "platform/serial.h"

namespace vkbd {
namespace {

using Bytes = std::vector<uint8_t>;

// The keyboard on a pseudo-terminal, the test as the host on COM1 mapped to
// its slave side. The keyboard is pumped in the test's own thread, so each
// byte is handled before the test goes on.
class PtyKeyboardTest : public ::testing::Test {
 protected:
  void Start(const SerialLineRule& rule) {
    FirmwareConfig firmware;
    firmware.attachment = Attachment::kSerial;
    keyboard_ = std::make_unique<PtyKeyboard>(firmware, rule);
    std::string error;
    ASSERT_TRUE(keyboard_->Open(&error)) << error;
    ini_ = std::make_unique<platform::ScopedTestConfig>(
        "[ports]\nCOM1=" + keyboard_->slave_path() + "\n");
    OpenHost();
  }

  void OpenHost() {
    std::string error;
    host_ = platform::SerialPort::Open(1, &error);
    ASSERT_TRUE(host_.ok()) << error;
    // Only a broken keyboard makes a read wait this long.
    ASSERT_TRUE(host_.SetTimeouts({0, 0, 10000, 0, 10000}));
  }

  void SetBaud(uint32_t baud) {
    platform::LineSettings line;
    ASSERT_TRUE(host_.GetLineSettings(&line));
    line.baud_rate = baud;
    ASSERT_TRUE(host_.SetLineSettings(line));
  }

  // Sends each byte and lets the keyboard handle it.
  void Send(const Bytes& bytes) {
    for (uint8_t b : bytes) {
      ASSERT_TRUE(host_.WriteByte(b));
      ASSERT_TRUE(keyboard_->Pump(10000));
    }
  }

  Bytes Receive(size_t count) {
    Bytes got(count);
    size_t n = 0;
    EXPECT_TRUE(host_.Read(got.data(), got.size(), &n));
    got.resize(n);
    return got;
  }

  // What is on the line without waiting for more.
  Bytes ReceiveWaiting() {
    EXPECT_TRUE(host_.SetTimeouts({platform::kMaxDword, 0, 0, 0, 10000}));
    return Receive(16);
  }

  std::unique_ptr<PtyKeyboard> keyboard_;
  std::unique_ptr<platform::ScopedTestConfig> ini_;
  platform::SerialPort host_;
};

TEST_F(PtyKeyboardTest, AnswersAsTheSerialKeyboard) {
  Start({});
  SetBaud(9600);
  Send({0xEE});
  EXPECT_EQ(Receive(1), Bytes{0xEE});
  Send({0xEF, 0x00});  // the mode probe: classic mode on the serial line
  EXPECT_EQ(Receive(3), (Bytes{0xFA, 0xFA, 0x30}));
  EXPECT_EQ(keyboard_->bytes_lost(), 0u);
}

TEST_F(PtyKeyboardTest, BytesAtAnotherBaudRateAreLost) {
  Start({4800, platform::Parity::kNone, 8});
  SetBaud(9600);
  Send({0xEE});
  EXPECT_EQ(keyboard_->bytes_lost(), 1u);
  SetBaud(4800);
  Send({0xEE});
  EXPECT_EQ(Receive(1), Bytes{0xEE});
  EXPECT_EQ(ReceiveWaiting(), Bytes{});
  EXPECT_EQ(keyboard_->bytes_lost(), 1u);
}

TEST_F(PtyKeyboardTest, HostMayCloseAndReopenTheLine) {
  Start({});
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    Send({0xEE});
    EXPECT_EQ(Receive(1), Bytes{0xEE});
    ASSERT_TRUE(host_.Close());
    OpenHost();
  }
}

}  // namespace
}  // namespace vkbd
