#include "qdvfunc/device_commands.h"

#include <initializer_list>
#include <iterator>

#include "platform/device.h"
#include "qdvfunc/qdvi32_binding.h"

namespace qdvfunc {

namespace {

// In the order of FixedCommand.
constexpr uint8_t kFixedBytes[] = {
    0x2B,  // beep
    0x31,  // delete the card reader's data
    0x32,  // fat finger off
    0x33,  // fat finger on
    0x37,  // cancel the card read
};
static_assert(std::size(kFixedBytes) == kFixedCommandCount);

constexpr uint8_t kSetTracks = 0x36;
constexpr uint8_t kLedsBase = 0x42;  // state 0, 1, 2: 0x42, 0x43, 0x44
constexpr uint8_t kBarcodeConfig = 0x27;
constexpr uint8_t kBarcodeData = 0x28;
constexpr uint8_t kEndOfString = 0x00;

// Keyboard controller: status bits and commands.
constexpr uint8_t kOutputFull = 0x01;
constexpr uint8_t kInputFull = 0x02;
constexpr uint8_t kErrorBits = 0x60;  // both set: a reply to read past
constexpr uint8_t kWriteCommandByte = 0x60;
constexpr uint8_t kInterruptOff = 0x00;  // keyboard interrupt, translation off
constexpr uint8_t kInterruptOn = 0x41;   // both on again

// The bytes of a begun command; ends it either way. 0 = all accepted.
uint8_t SendAndEnd(std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) {
    if (send_command_byte(b) != 0) {
      end_command();
      return 1;
    }
  }
  end_command();
  return 0;
}

// EF, |command|, the string's bytes, then (after end_command) the closing
// 0x00, which begins the command state anew. A refusal of EF or |command|
// returns at once and leaves the command begun.
uint8_t SendStringCommand(uint8_t command, const char* text) {
  if (begin_command() != 0) return 1;
  uint8_t result = send_command_byte(kCommandPrefix);
  if (result != 0) return result;
  result = send_command_byte(command);
  if (result != 0) return result;
  for (const char* p = text == nullptr ? "" : text; *p != '\0'; ++p) {
    result = send_command_byte(static_cast<uint8_t>(*p));
    if (result != 0) break;
  }
  end_command();
  if (result != 0) return result;
  return send_command_byte(kEndOfString);
}

uint8_t SendRawByteNt(uint8_t byte) {
  const Qdvi32Functions& f = Qdvi32();
  bool began_here = false;
  if (!Commands().replies_captured) {
    if (begin_command() != 0) return 1;
    began_here = true;
  }
  auto finish = [began_here](uint8_t result) {
    if (began_here) end_command();
    return result;
  };
  // A command left begun by another may outlive the binding.
  if (f.vdd_sendbyte == nullptr || f.vdd_EF_available == nullptr ||
      f.vdd_EF_get == nullptr || f.vdd_kbd_clr == nullptr) {
    return finish(1);
  }
  f.vdd_sendbyte(byte);
  for (uint32_t poll = 0; poll < kNtReplyPolls; ++poll) {
    if ((f.vdd_EF_available() & 0xFF) == 0) continue;
    const uint8_t reply = f.vdd_EF_get();
    if (reply == kKeyboardAck || reply == kKeyboardResend) f.vdd_kbd_clr();
    return finish(reply == kKeyboardAck ? 0 : 1);
  }
  return finish(1);
}

// Waits, at most kControllerInputPolls reads, until the controller can take
// a byte. False when it never could or its status cannot be read.
bool WaitInputClear() {
  for (uint32_t poll = 0; poll < kControllerInputPolls; ++poll) {
    uint8_t status = 0;
    if (!platform::ReadControllerPort(platform::kControllerStatusPort,
                                      &status)) {
      return false;
    }
    if ((status & kInputFull) == 0) return true;
  }
  return false;
}

bool WriteData(uint8_t value) {
  return WaitInputClear() &&
         platform::WriteControllerPort(platform::kControllerDataPort, value);
}

bool WriteCommandByte(uint8_t value) {
  return WaitInputClear() &&
         platform::WriteControllerPort(platform::kControllerStatusPort,
                                       kWriteCommandByte) &&
         WriteData(value);
}

uint8_t SendRawByteController(uint8_t byte) {
  bool replied = false;
  uint8_t reply = 0;
  if (WriteCommandByte(kInterruptOff) && WriteData(byte)) {
    for (uint32_t poll = 0; poll < kControllerReplyPolls; ++poll) {
      uint8_t status = 0;
      if (!platform::ReadControllerPort(platform::kControllerStatusPort,
                                        &status)) {
        break;
      }
      if ((status & kOutputFull) == 0) continue;
      replied = platform::ReadControllerPort(platform::kControllerDataPort,
                                             &reply) || replied;
      // A reply read with both error bits set does not end the wait: a
      // later one may follow and decides.
      if ((status & kErrorBits) != kErrorBits) break;
    }
  }
  // Switched back on whatever happened, so the keyboard is never left
  // without its interrupt.
  WriteCommandByte(kInterruptOn);
  return replied && reply == kKeyboardAck ? 0 : 1;
}

}  // namespace

const std::array<uint8_t, kFixedCommandCount> kFixedCommandBytes =
    std::to_array(kFixedBytes);

uint8_t SendFixedCommand(FixedCommand command) {
  if (begin_command() != 0) return 1;
  return SendAndEnd(
      {kCommandPrefix, kFixedCommandBytes[static_cast<size_t>(command)]});
}

uint8_t SetMsrTracks(uint8_t tracks) {
  if (tracks > 7) return 1;
  if (begin_command() != 0) return 1;
  return SendAndEnd({kCommandPrefix, kSetTracks, tracks});
}

uint8_t SetMsrLeds(uint8_t state) {
  if (begin_command() != 0) return 1;
  if (state > 2) {
    end_command();
    return 1;
  }
  return SendAndEnd({kCommandPrefix, static_cast<uint8_t>(kLedsBase + state)});
}

uint8_t SendBarcodeConfig(const char* text) {
  return SendStringCommand(kBarcodeConfig, text);
}

uint8_t SendBarcodeData(const char* text) {
  return SendStringCommand(kBarcodeData, text);
}

uint8_t SendRawByte(uint8_t byte) {
  return NtFamily() ? SendRawByteNt(byte) : SendRawByteController(byte);
}

uint8_t SendDataByte(uint8_t byte) { return send_command_byte(byte); }

uint8_t SendString(const char* text) {
  if (text == nullptr) return 1;  // nothing to send, as an empty string
  const char* p = text;
  uint32_t attempts = 0;
  while (*p != '\0') {
    if (SendRawByte(static_cast<uint8_t>(*p)) == 0) {
      ++p;
      attempts = 0;
    }
    if (++attempts == kSendStringAttempts) return 0;
  }
  return 1;
}

}  // namespace qdvfunc
