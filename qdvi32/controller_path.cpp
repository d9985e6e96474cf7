#include "qdvi32/controller_path.h"

#include "common/keyboard_commands.h"
#include "platform/device.h"
#include "qdvi32/keyboard_detection.h"
#include "qdvi32/library_state.h"
#include "qdvi32/operation_log.h"

namespace qdvi32 {
namespace {

using namespace qdv::keyboard;

// Both error bits set in the status that came with a reply: the reply is
// looked at at once rather than when the output buffer has run empty.
constexpr uint8_t kReplyAtOnce = kStatusErrorBits;
constexpr uint8_t kCommandByteOff = kCommandByteQuiet;
constexpr uint8_t kCommandByteOn = kCommandByteNormal;

// Rounds spent waiting for the controller to take a byte. The keyboard's own
// loop waits this long before its write; the same bound serves the waits
// around the command byte, which would otherwise never end on a controller
// that stays busy.
constexpr uint32_t kWriteRounds = 20479;
// Status polls for the acknowledgement after a write.
constexpr uint32_t kAcknowledgePolls = 86000;

// Waits until the controller can take a byte. False when it stays busy or
// cannot be reached.
bool WaitInputClear() {
  for (uint32_t round = 0; round < kWriteRounds; ++round) {
    uint8_t status = 0;
    if (!platform::ReadControllerPort(kControllerStatusPort, &status)) {
      return false;
    }
    if ((status & kStatusInputFull) == 0) return true;
  }
  return false;
}

bool SetCommandByte(uint8_t value) {
  return WaitInputClear() &&
         platform::WriteControllerPort(kControllerStatusPort,
                                       kWriteCommandByte) &&
         WaitInputClear() &&
         platform::WriteControllerPort(kControllerDataPort, value);
}

// Polls for FA after a byte went to the keyboard.
bool AwaitAcknowledge() {
  uint8_t reply = 0;
  for (uint32_t poll = 0; poll < kAcknowledgePolls; ++poll) {
    uint8_t status = 0;
    if (!platform::ReadControllerPort(kControllerStatusPort, &status)) {
      return false;
    }
    if (status & kStatusOutputFull) {
      if (!platform::ReadControllerPort(kControllerDataPort, &reply)) {
        return false;
      }
      if ((status & kReplyAtOnce) == kReplyAtOnce && reply == kAcknowledge) {
        return true;
      }
    } else if (reply == kAcknowledge) {
      return true;
    }
  }
  return false;
}

bool WriteAndAwait(uint8_t byte) {
  if (!SetCommandByte(kCommandByteOff)) return false;
  if (!WaitInputClear()) return false;
  if (!platform::WriteControllerPort(kControllerDataPort, byte)) {
    return false;
  }
  return AwaitAcknowledge();
}

}  // namespace

uint8_t ControllerWrite(uint8_t byte) {
  bool acknowledged = WriteAndAwait(byte);
  SetCommandByte(kCommandByteOn);
  return acknowledged ? 0 : 1;
}

uint8_t TunnelSend(uint8_t byte) {
  LibraryState& state = State();
  if (byte == kDisplayPrefix) {
    state.display_flag = 1;
    return 0;
  }
  if (byte == kCommandPrefix) {
    state.display_flag = 0;
    return 0;
  }
  const platform::LogFile& log = OperationLog();
  const uint8_t low = static_cast<uint8_t>(kTunnelLowNibble | (byte & 0x0F));
  const uint8_t high = static_cast<uint8_t>(
      (state.display_flag ? kTunnelDisplayHighNibble : kTunnelHighNibble) |
      (byte >> 4));

  uint8_t result = ControllerWrite(kSetIndicators);
  log.Write("send 95/98 ED Ret %02X\n", result);
  if (result == 0) {
    result = ControllerWrite(low);
    log.Write("send 95/98 %02XRet %02X\n", low, result);
  }
  if (result == 0) {
    result = ControllerWrite(kSetIndicators);
    log.Write("send 95/98 ED Ret %02X\n", result);
  }
  if (result == 0) {
    result = ControllerWrite(high);
    log.Write("send 95/98 %02XRet %02X\n", high, result);
  }
  if (byte == kDisplayEnd) state.display_flag = 0;
  return result;
}

namespace {

class Controller final : public BytePath {
 public:
  uint8_t Send(uint8_t byte) const override { return TunnelSend(byte); }
  uint8_t SendDirect(uint8_t byte) const override {
    return ControllerWrite(byte);
  }
  uint8_t Probe() const override { return check_w95(); }
  const char* detection_failure() const override {
    return "no Zarn keyboard detected  (w95)";
  }
  bool probed_by_echo_check() const override { return true; }
  uint8_t number() const override { return 1; }
};

}  // namespace

const BytePath& ControllerPath() {
  static const Controller path;
  return path;
}

}  // namespace qdvi32
