#include "qdvfunc/device_commands.h"

#include <initializer_list>
#include <iterator>

#include "common/keyboard_commands.h"
#include "platform/device.h"
#include "qdvfunc/qdvi32_binding.h"

namespace qdvfunc {

namespace {

namespace kb = qdv::keyboard;

// In the order of FixedCommand.
constexpr uint8_t kFixedBytes[] = {
    kb::kBeep,
    kb::kMsrDeleteData,
    kb::kFatFingerOff,
    kb::kFatFingerOn,
    kb::kMsrCancelRead,
};
static_assert(std::size(kFixedBytes) == kFixedCommandCount);

// The barcode strings end in a zero byte.
constexpr uint8_t kEndOfString = 0x00;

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
  uint8_t result = send_command_byte(kb::kCommandPrefix);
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
    if (reply == kb::kAcknowledge || reply == kb::kResend) f.vdd_kbd_clr();
    return finish(reply == kb::kAcknowledge ? 0 : 1);
  }
  return finish(1);
}

// Waits, at most kControllerInputPolls reads, until the controller can take
// a byte. False when it never could or its status cannot be read.
bool WaitInputClear() {
  for (uint32_t poll = 0; poll < kControllerInputPolls; ++poll) {
    uint8_t status = 0;
    if (!platform::ReadControllerPort(kb::kControllerStatusPort,
                                      &status)) {
      return false;
    }
    if ((status & kb::kStatusInputFull) == 0) return true;
  }
  return false;
}

bool WriteData(uint8_t value) {
  return WaitInputClear() &&
         platform::WriteControllerPort(kb::kControllerDataPort, value);
}

bool WriteCommandByte(uint8_t value) {
  return WaitInputClear() &&
         platform::WriteControllerPort(kb::kControllerStatusPort,
                                       kb::kWriteCommandByte) &&
         WriteData(value);
}

uint8_t SendRawByteController(uint8_t byte) {
  bool replied = false;
  uint8_t reply = 0;
  if (WriteCommandByte(kb::kCommandByteQuiet) && WriteData(byte)) {
    for (uint32_t poll = 0; poll < kControllerReplyPolls; ++poll) {
      uint8_t status = 0;
      if (!platform::ReadControllerPort(kb::kControllerStatusPort,
                                        &status)) {
        break;
      }
      if ((status & kb::kStatusOutputFull) == 0) continue;
      replied = platform::ReadControllerPort(kb::kControllerDataPort,
                                             &reply) || replied;
      // A reply read with both error bits set does not end the wait: a
      // later one may follow and decides.
      if ((status & kb::kStatusErrorBits) != kb::kStatusErrorBits) break;
    }
  }
  // Switched back on whatever happened, so the keyboard is never left
  // without its interrupt.
  WriteCommandByte(kb::kCommandByteNormal);
  return replied && reply == kb::kAcknowledge ? 0 : 1;
}

}  // namespace

const std::array<uint8_t, kFixedCommandCount> kFixedCommandBytes =
    std::to_array(kFixedBytes);

uint8_t SendFixedCommand(FixedCommand command) {
  if (begin_command() != 0) return 1;
  return SendAndEnd(
      {kb::kCommandPrefix, kFixedCommandBytes[static_cast<size_t>(command)]});
}

uint8_t SetMsrTracks(uint8_t tracks) {
  if (tracks > 7) return 1;
  if (begin_command() != 0) return 1;
  return SendAndEnd({kb::kCommandPrefix, kb::kMsrSetTracks, tracks});
}

uint8_t SetMsrLeds(uint8_t state) {
  if (begin_command() != 0) return 1;
  if (state > 2) {
    end_command();
    return 1;
  }
  return SendAndEnd({kb::kCommandPrefix,
                     static_cast<uint8_t>(kb::kMsrLedsBase + state)});
}

uint8_t SendBarcodeConfig(const char* text) {
  return SendStringCommand(kb::kBarcodeConfig, text);
}

uint8_t SendBarcodeData(const char* text) {
  return SendStringCommand(kb::kBarcodeData, text);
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
