// The filter driver behind "\\.\ZarnQdvDrv" and the NT 4.0 keyboard driver
// behind "\\.\KEYBOARD" (attachments.h).
#include "vkbd/attachments.h"

#include <optional>
#include <utility>

#include "common/keyboard_commands.h"
#include "platform/ascii.h"
#include "platform/device.h"

namespace vkbd {
namespace {

constexpr uint8_t kSetIndicators = qdv::keyboard::kSetIndicators;
constexpr uint16_t kLockLights = 0x0007;  // scroll, num, caps: as on PS/2

uint16_t Word(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// The answer to the byte just sent, if the keyboard gave one.
class LastAnswer final : public PathEnd {
 public:
  void Answer(uint8_t byte) override { answer = byte; }
  std::optional<uint8_t> answer;
};

// Collects the answers while the driver captures them.
template <class Queue>
class CapturedAnswers final : public PathEnd {
 public:
  explicit CapturedAnswers(Queue* queue) : queue_(queue) {}
  void Answer(uint8_t byte) override { queue_->Push(byte); }

 private:
  Queue* queue_;
};

bool Taken(const std::optional<uint8_t>& answer) {
  return answer == kAnswerAck || answer == kAnswerEcho;
}

// The host layer hands the name as it was registered, so it is compared as
// such first (every byte of a transfer asks), and ignoring case only when a
// caller spelt it otherwise.
bool SameDevice(std::string_view name, std::string_view device) {
  return name == device || platform::ascii::EqualsIgnoringCase(name, device);
}

bool ReturnByte(uint8_t value, std::span<uint8_t> output,
                size_t* bytes_returned) {
  if (output.empty()) return false;
  output[0] = value;
  *bytes_returned = 1;
  return true;
}

}  // namespace

KeyboardDevices::KeyboardDevices(std::shared_ptr<VirtualKeyboard> keyboard)
    : keyboard_(std::move(keyboard)) {}

bool KeyboardDevices::Control(std::string_view device_name, uint32_t code,
                              std::span<const uint8_t> input,
                              std::span<uint8_t> output,
                              size_t* bytes_returned) {
  *bytes_returned = 0;
  if (SameDevice(device_name, kFilterDriverName))
    return FilterControl(code, input, output, bytes_returned);
  if (SameDevice(device_name, kKeyboardDeviceName))
    return KeyboardControl(code, input, output, bytes_returned);
  return false;
}

bool KeyboardDevices::FilterControl(uint32_t code,
                                    std::span<const uint8_t> input,
                                    std::span<uint8_t> output,
                                    size_t* bytes_returned) {
  if (code != platform::kIoctlKeyboardSetIndicators || input.size() < 4)
    return false;
  const uint16_t unit = Word(input, 0);
  const uint16_t value = Word(input, 2);
  LastAnswer end;
  if (unit == kRawByteUnitId) {
    keyboard_->Send(Path::kFilterDriver, static_cast<uint8_t>(value), &end);
  } else {
    keyboard_->Send(Path::kFilterDriver, kSetIndicators, &end);
    if (!Taken(end.answer)) return false;
    end.answer.reset();
    keyboard_->Send(Path::kFilterDriver,
                    static_cast<uint8_t>(value & kLockLights), &end);
  }
  if (end.answer) ReturnByte(*end.answer, output, bytes_returned);
  return Taken(end.answer);
}

bool KeyboardDevices::KeyboardControl(uint32_t code,
                                      std::span<const uint8_t> input,
                                      std::span<uint8_t> output,
                                      size_t* bytes_returned) {
  std::lock_guard<std::mutex> lock(mutex_);
  switch (code) {
    case kIoctlTranslateOn:
    case kIoctlTranslateOff:
      // The host layer's input is scancode set 1 either way; the switch is
      // kept so a caller reading it back would see what it set.
      translating_ = code == kIoctlTranslateOn;
      return ReturnByte(0, output, bytes_returned);
    case kIoctlCapture:
      captured_ = true;
      return ReturnByte(0, output, bytes_returned);
    case kIoctlRelease:
      captured_ = false;
      return ReturnByte(0, output, bytes_returned);
    case kIoctlClear:
      replies_.Clear();
      return ReturnByte(0, output, bytes_returned);
    case kIoctlReplyAvailable: {
      if (output.size() < 4) return false;
      const uint32_t waiting = static_cast<uint32_t>(replies_.size());
      for (size_t i = 0; i < 4; ++i)
        output[i] = static_cast<uint8_t>(waiting >> (8 * i));
      *bytes_returned = 4;
      return true;
    }
    case kIoctlGetReply: {
      uint8_t reply = 0;
      if (output.empty() || !replies_.Pop(&reply)) return false;
      return ReturnByte(reply, output, bytes_returned);
    }
    case kIoctlSendByte: {
      if (input.empty()) return false;
      CapturedAnswers<decltype(replies_)> captured(&replies_);
      // Released, the driver takes the answer for itself.
      keyboard_->Send(Path::kKeyboardDevice, input[0],
                      captured_ ? &captured : nullptr);
      return ReturnByte(0, output, bytes_returned);
    }
    default:
      return false;
  }
}

}  // namespace vkbd
