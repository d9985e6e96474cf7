#include "vkbd/keystrokes.h"

#include <algorithm>

namespace vkbd {
namespace {

constexpr uint8_t kHexDigitKeys[] = {0x0B, 0x02, 0x03, 0x04, 0x05, 0x06,
                                     0x07, 0x08, 0x09, 0x0A, 0x1E, 0x30,
                                     0x2E, 0x20, 0x12, 0x21};
static_assert(sizeof(kHexDigitKeys) == 16);

// US layout, ASCII 0x20-0x7E: make code, bit 7 = typed with Shift.
constexpr uint8_t S = 0x80;
constexpr uint8_t kFirstPrintable = 0x20;
constexpr uint8_t kUsLayout[] = {
    // space ! " # $ % & ' ( ) * + , - . /
    0x39, S | 0x02, S | 0x28, S | 0x04, S | 0x05, S | 0x06, S | 0x08, 0x28,
    S | 0x0A, S | 0x0B, S | 0x09, S | 0x0D, 0x33, 0x0C, 0x34, 0x35,
    // 0-9 : ; < = > ?
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, S | 0x27,
    0x27, S | 0x33, 0x0D, S | 0x34, S | 0x35,
    // @ A-O
    S | 0x03, S | 0x1E, S | 0x30, S | 0x2E, S | 0x20, S | 0x12, S | 0x21,
    S | 0x22, S | 0x23, S | 0x17, S | 0x24, S | 0x25, S | 0x26, S | 0x32,
    S | 0x31, S | 0x18,
    // P-Z [ \ ] ^ _
    S | 0x19, S | 0x10, S | 0x13, S | 0x1F, S | 0x14, S | 0x16, S | 0x2F,
    S | 0x11, S | 0x2D, S | 0x15, S | 0x2C, 0x1A, 0x2B, 0x1B, S | 0x07,
    S | 0x0C,
    // ` a-o
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25,
    0x26, 0x32, 0x31, 0x18,
    // p-z { | } ~
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
    S | 0x1A, S | 0x2B, S | 0x1B, S | 0x29};
static_assert(sizeof(kUsLayout) == 0x7F - kFirstPrintable);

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

bool AppendTypedText(std::string_view text, ReplyBuffer* out) {
  size_t start = out->size();
  for (char c : text) {
    auto ch = static_cast<uint8_t>(c);
    if (ch < kFirstPrintable || ch >= 0x7F) continue;
    uint8_t entry = kUsLayout[ch - kFirstPrintable];
    uint8_t code = entry & 0x7F;
    bool ok;
    if (entry & S) {
      const uint8_t shifted[] = {kLeftShift, code,
                                 static_cast<uint8_t>(code | kBreakBit),
                                 kLeftShift | kBreakBit};
      ok = out->Append(shifted);
    } else {
      ok = AppendKeystroke(code, out);
    }
    if (!ok) {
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
