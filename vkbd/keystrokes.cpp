#include "vkbd/keystrokes.h"

#include <algorithm>

#include "vkbd/layout_keystrokes.h"

namespace vkbd {
namespace {

constexpr uint8_t kHexDigitKeys[] = {0x0B, 0x02, 0x03, 0x04, 0x05, 0x06,
                                     0x07, 0x08, 0x09, 0x0A, 0x1E, 0x30,
                                     0x2E, 0x20, 0x12, 0x21};
static_assert(sizeof(kHexDigitKeys) == 16);

// Control characters are not typed: the readers deliver text.
constexpr uint8_t kFirstPrintable = 0x20;
constexpr uint8_t kDelete = 0x7F;

constexpr uint8_t kUsbEscapeZero = 0xFC;
constexpr uint8_t kUsbEscapeHigh = 0xFD;

}  // namespace

uint8_t KeyCodeOfHexDigit(uint8_t nibble) { return kHexDigitKeys[nibble & 0xF]; }

bool ReplyBuffer::Append(std::span<const uint8_t> bytes) {
  if (bytes.size() > storage_.size() - size_) return false;
  std::copy(bytes.begin(), bytes.end(), storage_.begin() + size_);
  size_ += bytes.size();
  return true;
}

bool AppendKeystroke(uint8_t make_code, ReplyBuffer* out) {
  const uint8_t pair[] = {make_code, static_cast<uint8_t>(make_code | kBreakBit)};
  return out->Append(pair);
}

bool AppendTypedText(std::string_view text, uint8_t language,
                     ReplyBuffer* out) {
  size_t start = out->size();
  for (char c : text) {
    auto ch = static_cast<uint8_t>(c);
    if (ch < kFirstPrintable || ch == kDelete) continue;
    if (!out->Append(KeystrokesFor(language, ch))) {
      out->Truncate(start);  // nothing of a reply that does not fit goes out
      return false;
    }
  }
  return true;
}

UsbKeyEvent UsbEventForByte(uint8_t raw) {
  switch (raw) {
    case 0x00:
      return {kUsbEscapeZero, false};
    case 0x80:
      return {kUsbEscapeHigh, false};
    case kUsbEscapeZero:
    case kUsbEscapeHigh:
      return {static_cast<uint8_t>(raw & 0x7F), true};
    default:
      return {raw, false};
  }
}

uint8_t UsbQueuedByte(UsbKeyEvent event) {
  if (event.key_up) return event.code | kBreakBit;
  if (event.code == kUsbEscapeZero) return 0x00;
  if (event.code == kUsbEscapeHigh) return 0x80;
  return event.code;
}

}  // namespace vkbd
