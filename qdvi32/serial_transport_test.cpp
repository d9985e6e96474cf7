#include "qdvi32/serial_transport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/scoped_test_config.h"
#include "platform/test_pty.h"
#include "qdvi32/library_state.h"

namespace qdvi32 {
namespace {

using Bytes = std::vector<uint8_t>;

// COM2 is a pseudo-terminal whose far end the test plays. Real time: the
// far end is another thread, and a busy machine must not make it late.
class SerialTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty_.ok());
    config_.emplace("[ports]\nCOM2=" + pty_.slave_path() + "\n");
    platform::SetTimeScale(1.0);
  }
  void TearDown() override {
    SerialClose();
    platform::SetTimeScale(1.0);
  }

  // Sends `byte` while the far end answers the byte it receives with
  // `answer` (nothing when empty); returns the byte the far end got.
  uint8_t SendAnswered(uint8_t byte, const Bytes& answer, uint8_t* result) {
    Bytes got;
    std::thread far_end([&] {
      got = pty_.Receive(1, 5000);
      if (!answer.empty()) pty_.Send(answer);
    });
    *result = SerialSendByte(byte);
    far_end.join();
    return got.empty() ? 0 : got[0];
  }

  platform::TestPty pty_;
  std::optional<platform::ScopedTestConfig> config_;
};

TEST_F(SerialTransportTest, FixedParametersNameThemselvesInTheResultText) {
  ASSERT_EQ(SerialOpen("COM2:19200,N,8"), 0);
  EXPECT_EQ(State().result_text, "COM2: 19200, N, 8");
  EXPECT_EQ(SerialClose(), 0);
  EXPECT_EQ(SerialClose(), 0) << "nothing open";

  ASSERT_EQ(SerialOpen("COM 2:1000,X,9 CHECK"), 0);
  EXPECT_EQ(State().result_text, "COM2: 9600, O, 8");
}

TEST_F(SerialTransportTest, PortThatCannotOpen) {
  // "COM" alone names the port COM, which no setting maps; the search
  // stops at its first open.
  EXPECT_EQ(SerialOpen("COM"), 1);
  EXPECT_EQ(State().result_text, "Can't open COM.");
}

TEST_F(SerialTransportTest, EachByteIsAcknowledgedWithFA) {
  ASSERT_EQ(SerialOpen("COM2:9600,N,8"), 0);
  uint8_t result = 0xFF;
  EXPECT_EQ(SendAnswered(0xF4, {0xFA}, &result), 0xF4);
  EXPECT_EQ(result, 0);

  EXPECT_EQ(SendAnswered(0xF4, {0xFE}, &result), 0xF4);
  EXPECT_EQ(result, 149);
  EXPECT_EQ(State().result_text, " download failed ");

  EXPECT_EQ(SendAnswered(0xF4, {}, &result), 0xF4);
  EXPECT_EQ(result, 149) << "silence";
}

TEST_F(SerialTransportTest, ReadTakesWhatTheKeyboardSent) {
  ASSERT_EQ(SerialOpen("COM2:9600,N,8"), 0);
  ASSERT_TRUE(pty_.Send({'V', '1'}));
  uint8_t buffer[8] = {};
  size_t count = 0;
  EXPECT_TRUE(SerialRead(buffer, 2, &count));
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(buffer[0], 'V');
  SerialClose();
  EXPECT_FALSE(SerialRead(buffer, 2, &count)) << "no port open";
  EXPECT_EQ(count, 0u);
}

}  // namespace
}  // namespace qdvi32
