#include "vkbd/attachments.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "common/keyboard_language.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "platform/keyboard.h"
#include "platform/msgloop.h"
#include "platform/scoped_test_config.h"
#include "platform/serial.h"
#include "vkbd/block_format.h"
#include "vkbd/keystrokes.h"

namespace vkbd {
namespace {

constexpr const char* kFilterDriver = "\\\\.\\ZarnQdvDrv";
constexpr const char* kKeyboardDevice = "\\\\.\\KEYBOARD";

// Make codes the hook saw, in order; the hook swallows every keystroke.
std::vector<uint8_t> g_typed;

intptr_t QDV_STDCALL RecordKeystroke(int code, uintptr_t, intptr_t flags) {
  uint32_t word = static_cast<uint32_t>(flags);
  if (code == platform::kHcAction && (word & platform::kFlagRelease) == 0)
    g_typed.push_back(static_cast<uint8_t>((word >> 16) & 0xFF));
  return 1;
}

class AttachmentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetTimeScale(0.01);
    platform::ResetKeyboardInput();
    g_typed.clear();
    hook_ = platform::SetKeyboardHook(RecordKeystroke);
  }
  void TearDown() override {
    Detach(&attached_);
    platform::UnhookKeyboardHook(hook_);
    platform::ResetKeyboardInput();
  }

  void Plug(VirtualKeyboardConfig config = {}) {
    keyboard_ = std::make_shared<VirtualKeyboard>(config);
    attached_ = Attach(keyboard_);
  }

  // Pumps the hook chain until the input queue is empty; returns what the
  // keyboard typed since the last call.
  std::vector<uint8_t> Typed() {
    platform::Message msg;
    while (platform::PeekQueueMessage(&msg))
      platform::DispatchQueueMessage(msg);
    std::vector<uint8_t> typed;
    typed.swap(g_typed);
    return typed;
  }

  // The Windows 2000/XP path: true when the driver request succeeded.
  static bool SendXp(uint8_t byte, uint16_t unit = kRawByteUnitId) {
    platform::Device device = platform::Device::Open(kFilterDriver);
    if (!device.ok()) return false;
    const uint8_t input[4] = {static_cast<uint8_t>(unit),
                              static_cast<uint8_t>(unit >> 8), byte, 0};
    uint8_t output = 0;
    return device.Control(platform::kIoctlKeyboardSetIndicators, input,
                          sizeof(input), &output, 1);
  }

  static uint32_t NtControl(uint32_t code, uint8_t byte = 0,
                            size_t* returned = nullptr) {
    platform::Device device = platform::Device::Open(kKeyboardDevice);
    EXPECT_TRUE(device.ok());
    uint8_t output[4] = {};
    size_t size = code == kIoctlReplyAvailable ? 4 : 1;
    bool ok = device.Control(code, &byte, code == kIoctlSendByte ? 1 : 0,
                             output, size, returned);
    if (!ok) return 0xFFFFFFFF;
    return output[0] | output[1] << 8 | output[2] << 16 |
           static_cast<uint32_t>(output[3]) << 24;
  }

  // The NT 4.0 path's cycle: capture, send, the first reply, clear, release.
  static uint8_t SendNt4(uint8_t byte) {
    NtControl(kIoctlCapture);
    NtControl(kIoctlSendByte, byte);
    uint8_t reply = 0;
    if (NtControl(kIoctlReplyAvailable) != 0)
      reply = static_cast<uint8_t>(NtControl(kIoctlGetReply));
    NtControl(kIoctlClear);
    NtControl(kIoctlRelease);
    return reply;
  }

  static void WritePort(uint16_t port, uint8_t value) {
    ASSERT_TRUE(platform::WriteControllerPort(port, value));
  }
  static uint8_t ReadPort(uint16_t port) {
    uint8_t value = 0;
    EXPECT_TRUE(platform::ReadControllerPort(port, &value));
    return value;
  }

  // The Windows 95/98 direct write: interrupt off, the byte, the answer
  // polled from the output buffer, interrupt back on. Returns the answer.
  uint8_t WriteDirect(uint8_t byte) {
    WritePort(platform::kControllerStatusPort, 0x60);
    WritePort(platform::kControllerDataPort, 0x00);
    WritePort(platform::kControllerDataPort, byte);
    uint8_t answer = 0;
    while (ReadPort(platform::kControllerStatusPort) & 0x01)
      answer = ReadPort(platform::kControllerDataPort);
    keystrokes_while_off_ += platform::QueuedKeystrokes();
    WritePort(platform::kControllerStatusPort, 0x60);
    WritePort(platform::kControllerDataPort, 0x41);
    return answer;
  }
  // The `indicator tunnel` of the command stream.
  bool SendTunnelled(uint8_t byte) {
    return WriteDirect(0xED) == kAnswerAck &&
           WriteDirect(0x10 | (byte & 0x0F)) == kAnswerAck &&
           WriteDirect(0xED) == kAnswerAck &&
           WriteDirect(0x20 | (byte >> 4)) == kAnswerAck;
  }

  static platform::SerialPort OpenSerial(uint32_t baud, platform::Parity parity,
                                         uint8_t data_bits = 8) {
    platform::SerialPort port = platform::SerialPort::Open("COM1");
    EXPECT_TRUE(port.ok());
    platform::LineSettings settings;
    settings.baud_rate = baud;
    settings.parity = parity;
    settings.data_bits = data_bits;
    EXPECT_TRUE(port.SetLineSettings(settings));
    platform::Timeouts timeouts;
    timeouts.read_constant = 200;
    EXPECT_TRUE(port.SetTimeouts(timeouts));
    return port;
  }
  static std::vector<uint8_t> Exchange(platform::SerialPort& port,
                                       std::vector<uint8_t> bytes) {
    EXPECT_TRUE(port.Write(bytes.data(), bytes.size()));
    std::array<uint8_t, 64> buffer{};
    size_t count = 0;
    EXPECT_TRUE(port.Read(buffer.data(), buffer.size(), &count));
    return std::vector<uint8_t>(buffer.begin(), buffer.begin() + count);
  }

  platform::ScopedTestConfig config_{"[hardware]\nbackend=virtual\n"};
  platform::HookHandle hook_ = 0;
  std::shared_ptr<VirtualKeyboard> keyboard_;
  AttachedHardware attached_;
  size_t keystrokes_while_off_ = 0;
};

using Typing = std::vector<uint8_t>;

TEST_F(AttachmentsTest, ModeProbeIsTypedOnEveryPs2Path) {
  Plug();
  EXPECT_TRUE(SendXp(0xEF));
  EXPECT_TRUE(SendXp(0x00));
  EXPECT_EQ(Typed(), Typing{kProbeNew});

  EXPECT_EQ(SendNt4(0xEF), kAnswerAck);
  EXPECT_EQ(SendNt4(0x00), kAnswerAck);
  EXPECT_EQ(Typed(), Typing{kProbeNew});

  // The tunnel never sends EF: a command-stream byte between commands is
  // the command itself.
  EXPECT_TRUE(SendTunnelled(0x00));
  EXPECT_EQ(Typed(), Typing{kProbeNew});
}

TEST_F(AttachmentsTest, ModeProbeOnSerialLineComesBackAsBytes) {
  Plug();
  platform::SerialPort port = OpenSerial(9600, platform::Parity::kNone);
  EXPECT_EQ(Exchange(port, {0xEF, 0x00}),
            (Typing{kAnswerAck, kAnswerAck, kProbeClassic}));
  EXPECT_EQ(Typed(), Typing{});
}

TEST_F(AttachmentsTest, ControllerHoldsTypingWhileInterruptIsOff) {
  Plug();
  ASSERT_TRUE(SendTunnelled(0x00));
  // Read as replies during the poll, the typed code would have spoiled the
  // host's wait for FA.
  EXPECT_EQ(keystrokes_while_off_, 0u);
  EXPECT_EQ(Typed(), Typing{kProbeNew});
}

TEST_F(AttachmentsTest, ControllerAnswersThroughItsOutputBuffer) {
  Plug();
  EXPECT_EQ(ReadPort(platform::kControllerStatusPort) & 0x01, 0);
  EXPECT_EQ(WriteDirect(0xEE), kAnswerEcho);
  WritePort(platform::kControllerStatusPort, 0x20);
  EXPECT_EQ(ReadPort(platform::kControllerStatusPort) & 0x09, 0x09);
  EXPECT_EQ(ReadPort(platform::kControllerDataPort), 0x41);
  EXPECT_EQ(ReadPort(platform::kControllerStatusPort) & 0x01, 0);
  WritePort(platform::kControllerStatusPort, 0xAA);
  EXPECT_EQ(ReadPort(platform::kControllerDataPort), 0x55);
}

TEST_F(AttachmentsTest, KeyboardDeviceCapturesAnswersOnlyWhileCaptured) {
  VirtualKeyboardConfig config;
  config.faults.resend_every_nth_byte = 3;
  Plug(config);
  size_t returned = 0;
  EXPECT_EQ(NtControl(kIoctlCapture, 0, &returned), 0u);
  EXPECT_EQ(returned, 1u);
  NtControl(kIoctlSendByte, 0xF4);
  NtControl(kIoctlSendByte, 0xEE);
  NtControl(kIoctlSendByte, 0xF4);  // the third byte: FE
  EXPECT_EQ(NtControl(kIoctlReplyAvailable), 3u);
  EXPECT_EQ(NtControl(kIoctlGetReply), kAnswerAck);
  EXPECT_EQ(NtControl(kIoctlGetReply), kAnswerEcho);
  EXPECT_EQ(NtControl(kIoctlGetReply), kAnswerResend);
  EXPECT_EQ(NtControl(kIoctlReplyAvailable), 0u);
  EXPECT_EQ(NtControl(kIoctlGetReply), 0xFFFFFFFFu);  // refused: empty

  NtControl(kIoctlSendByte, 0xF4);
  NtControl(kIoctlClear);
  EXPECT_EQ(NtControl(kIoctlReplyAvailable), 0u);
  NtControl(kIoctlRelease);
  NtControl(kIoctlSendByte, 0xF4);
  EXPECT_EQ(NtControl(kIoctlReplyAvailable), 0u);

  EXPECT_EQ(NtControl(0x000B4444), 0xFFFFFFFFu);  // unknown code
  platform::Device device = platform::Device::Open(kKeyboardDevice);
  EXPECT_FALSE(device.Control(kIoctlSendByte, nullptr, 0, nullptr, 0));
}

TEST_F(AttachmentsTest, SerialEchoOnlyAtConfiguredSettings) {
  VirtualKeyboardConfig config;
  config.serial_line = SerialLineRule{4800, platform::Parity::kNone, 8};
  Plug(config);
  struct Case {
    uint32_t baud;
    platform::Parity parity;
    uint8_t data_bits;
    bool answered;
  };
  const Case cases[] = {
      {9600, platform::Parity::kEven, 8, false},
      {9600, platform::Parity::kNone, 8, false},
      {4800, platform::Parity::kEven, 8, false},
      {4800, platform::Parity::kNone, 7, false},
      {4800, platform::Parity::kNone, 8, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.baud);
    platform::SerialPort port = OpenSerial(c.baud, c.parity, c.data_bits);
    EXPECT_EQ(Exchange(port, {0xEE}),
              c.answered ? Typing{kAnswerEcho} : Typing{});
  }
}

TEST_F(AttachmentsTest, SerialPurgeDropsWaitingReplies) {
  Plug();
  platform::SerialPort port = OpenSerial(9600, platform::Parity::kNone);
  const uint8_t echo = 0xEE;
  ASSERT_TRUE(port.Write(&echo, 1));
  ASSERT_TRUE(port.Purge(platform::kPurgeInput));
  EXPECT_EQ(Exchange(port, {}), Typing{});
}

TEST_F(AttachmentsTest, NewModeBlockThroughFilterDriverIsAcknowledged) {
  Plug();
  const std::array<uint8_t, kNewModeDataBytes> data = {1, 2, 3, 4,
                                                       5, 6, 7, 8};
  for (uint8_t counter = 1; counter <= 2; ++counter) {
    EXPECT_TRUE(SendXp(0xEF));
    EXPECT_TRUE(SendXp(0x0F));
    for (uint8_t b : EncodeNewModeBlock(0x0100 + 8 * counter, counter, data))
      EXPECT_TRUE(SendXp(b));
    EXPECT_EQ(Typed(), Typing{static_cast<uint8_t>(kBlockAcceptedBase +
                                                   counter)});
  }
  keyboard_->WithFirmware([&](Firmware& firmware) {
    std::array<uint8_t, 16> stored{};
    ASSERT_TRUE(firmware.memory().Read(0x0108, stored));
    EXPECT_EQ(stored[0], 1);
    EXPECT_EQ(stored[15], 8);
  });
}

TEST_F(AttachmentsTest, FilterDriverFailsWhenKeyboardDoesNotTakeByte) {
  VirtualKeyboardConfig config;
  config.faults.resend_every_nth_byte = 2;
  Plug(config);
  EXPECT_TRUE(SendXp(0xF4));
  EXPECT_FALSE(SendXp(0xF4));  // FE
  keyboard_->WithFirmware([](Firmware& f) { f.faults().no_keyboard = true; });
  EXPECT_FALSE(SendXp(0xF4));  // silence
}

TEST_F(AttachmentsTest, FilterDriverSetsLightsForOtherUnits) {
  Plug();
  EXPECT_TRUE(SendXp(0x04, /*unit=*/0));
  keyboard_->WithFirmware(
      [](Firmware& f) { EXPECT_EQ(f.indicators(), 0x04); });
}

TEST_F(AttachmentsTest, MemoryFollowsKeyboardFromPathToPath) {
  Plug();
  const std::array<uint8_t, kNewModeDataBytes> data = {0xA5, 0, 0, 0,
                                                       0,    0, 0, 0};
  SendXp(0xEF);
  SendXp(0x0F);
  for (uint8_t b : EncodeNewModeBlock(0x0200, 1, data)) SendXp(b);
  ASSERT_EQ(Typed(), Typing{0x21});

  // On the serial line the read comes back as ASCII hex digits.
  platform::SerialPort port = OpenSerial(9600, platform::Parity::kNone);
  std::vector<uint8_t> read = {0xEF, 0x0E};
  for (uint8_t ch : EncodeHexHeader(0x0200, 1)) read.push_back(ch);
  std::vector<uint8_t> reply = Exchange(port, read);
  ASSERT_EQ(reply.size(), read.size() + 4);
  EXPECT_EQ(std::vector<uint8_t>(reply.end() - 4, reply.end() - 2),
            (Typing{'A', '5'}));
}

TEST_F(AttachmentsTest, TypingDelayStillQueuesBeforeSendReturns) {
  VirtualKeyboardConfig config;
  config.typing_delay_ms = 50;
  Plug(config);
  SendXp(0xEF);
  SendXp(0x10);  // the version string, typed
  std::array<uint8_t, 256> storage{};
  ReplyBuffer expected(storage);
  ASSERT_TRUE(AppendTypedText(config.version, qdv::kUS, &expected));
  Typing makes;
  for (uint8_t code : expected.bytes())
    if ((code & kBreakBit) == 0) makes.push_back(code);
  EXPECT_EQ(Typed(), makes);
}

TEST_F(AttachmentsTest, StartsFromSettingsOverState) {
  KeyboardState state = KeyboardState::Factory(0x1234);
  state.memory[0x0300] = 0x5A;
  VkbdConfig settings;
  settings.mode = TransferMode::kClassic;  // the state says new
  Plug(VirtualKeyboardConfig::From(settings, state));
  SendXp(0xEF);
  SendXp(0x00);
  EXPECT_EQ(Typed(), Typing{kProbeClassic});
  keyboard_->WithFirmware([](Firmware& f) {
    EXPECT_EQ(f.memory().FirmwareId(), 0x1234);
    EXPECT_EQ(f.memory().bytes()[0x0300], 0x5A);
  });
}

TEST_F(AttachmentsTest, DetachMakesHardwareVanish) {
  Plug();
  Detach(&attached_);
  std::string error;
  EXPECT_FALSE(platform::Device::Open(kFilterDriver, &error).ok());
  EXPECT_FALSE(platform::Device::Open(kKeyboardDevice, &error).ok());
  uint8_t value = 0;
  EXPECT_FALSE(platform::ReadControllerPort(platform::kControllerStatusPort,
                                            &value));
  EXPECT_FALSE(platform::SerialPort::Open("COM1").ok());
}

}  // namespace
}  // namespace vkbd
