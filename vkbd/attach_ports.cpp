// The keyboard controller behind ports 0x60 and 0x64 (attachments.h).
#include "vkbd/attachments.h"

#include <utility>

#include "common/keyboard_commands.h"
#include "platform/device.h"

namespace vkbd {
namespace {

constexpr uint8_t kStatusOutputFull = qdv::keyboard::kStatusOutputFull;
constexpr uint8_t kStatusSystemFlag = 0x04;
constexpr uint8_t kStatusCommandLast = 0x08;
constexpr uint8_t kStatusNotInhibited = 0x10;

constexpr uint8_t kReadCommandByte = 0x20;
constexpr uint8_t kWriteCommandByte = qdv::keyboard::kWriteCommandByte;
constexpr uint8_t kSelfTest = 0xAA;
constexpr uint8_t kInterfaceTest = 0xAB;
constexpr uint8_t kDisableKeyboard = 0xAD;
constexpr uint8_t kEnableKeyboard = 0xAE;

constexpr uint8_t kSelfTestPassed = 0x55;
constexpr uint8_t kInterfaceTestPassed = 0x00;

constexpr uint8_t kKeyboardInterrupt = 0x01;  // bits of the command byte
constexpr uint8_t kKeyboardDisabled = 0x10;

}  // namespace

ControllerPorts::ControllerPorts(std::shared_ptr<VirtualKeyboard> keyboard)
    : keyboard_(std::move(keyboard)) {}

uint8_t ControllerPorts::In(uint16_t port) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (port == platform::kControllerStatusPort) {
    uint8_t status = kStatusSystemFlag;
    if (output_.size() != 0) status |= kStatusOutputFull;
    if (last_was_command_) status |= kStatusCommandLast;
    if ((command_byte_ & kKeyboardDisabled) == 0) status |= kStatusNotInhibited;
    return status;
  }
  // An empty output buffer reads as its last value, as the latch does.
  output_.Pop(&last_output_);
  return last_output_;
}

void ControllerPorts::Out(uint16_t port, uint8_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  last_was_command_ = port == platform::kControllerStatusPort;
  if (last_was_command_) {
    command_pending_ = false;
    Command(value);
    return;
  }
  if (command_pending_) {
    command_pending_ = false;
    SetCommandByte(value);
    return;
  }
  // Writing to the keyboard enables its interface, as the 8042 does.
  command_byte_ &= static_cast<uint8_t>(~kKeyboardDisabled);
  keyboard_->Send(Path::kControllerPorts, value, this);
}

void ControllerPorts::Command(uint8_t command) {
  switch (command) {
    case kReadCommandByte:
      output_.Push(command_byte_);
      return;
    case kWriteCommandByte:
      command_pending_ = true;
      return;
    case kSelfTest:
      output_.Push(kSelfTestPassed);
      return;
    case kInterfaceTest:
      output_.Push(kInterfaceTestPassed);
      return;
    case kDisableKeyboard:
      command_byte_ |= kKeyboardDisabled;
      return;
    case kEnableKeyboard:
      command_byte_ &= static_cast<uint8_t>(~kKeyboardDisabled);
      return;
    default:
      return;  // commands for the mouse port, the output port, ... : none here
  }
}

// With the interrupt off, the host reads the keyboard itself and keystrokes
// would be mistaken for answers; they wait until the interrupt is back.
void ControllerPorts::SetCommandByte(uint8_t value) {
  command_byte_ = value;
  keyboard_->HoldTyping((value & kKeyboardInterrupt) == 0);
}

// Called from inside keyboard_->Send, on the thread of Out, mutex_ held.
void ControllerPorts::Answer(uint8_t byte) { output_.Push(byte); }

}  // namespace vkbd
