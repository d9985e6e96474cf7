// How the keyboard turns its replies into what the host receives: make and
// break keystrokes of scancode set 1 (reply codes, the hex digits of a
// memory read, text typed on the layout of the keyboard's language), and for
// the USB keyboard-hook service's download channel, raw bytes as key events.
//
// Every writer appends to a bounded buffer and reports false, having
// written nothing, when the reply does not fit.
#ifndef QDV_VKBD_KEYSTROKES_H_
#define QDV_VKBD_KEYSTROKES_H_

#include <stddef.h>
#include <stdint.h>

#include <span>
#include <string_view>

#include "common/calling_convention.h"

namespace vkbd {

constexpr uint8_t kBreakBit = 0x80;
constexpr uint8_t kLeftShift = 0x2A;

// The key make code the keyboard types for a hex digit (nibble 0-15): the
// digit keys 1-9 and 0 (02-0B) and the letter keys A-F.
QDV_EXPORT uint8_t KeyCodeOfHexDigit(uint8_t nibble);

// A bounded byte buffer the replies are written into.
class QDV_EXPORT ReplyBuffer {
 public:
  explicit ReplyBuffer(std::span<uint8_t> storage) : storage_(storage) {}
  bool Append(std::span<const uint8_t> bytes);
  std::span<const uint8_t> bytes() const { return storage_.first(size_); }
  size_t size() const { return size_; }
  void Clear() { size_ = 0; }
  void Truncate(size_t size) { size_ = size < size_ ? size : size_; }

 private:
  std::span<uint8_t> storage_;
  size_t size_ = 0;
};

// Make code, then break code.
QDV_EXPORT bool AppendKeystroke(uint8_t make_code, ReplyBuffer* out);
// Text as the layout of `language` (0-7, layout_keystrokes.h) types it:
// every byte from 0x20 up but 0x7F, the keyboard's own codes above 0x7F
// included; control characters are skipped.
QDV_EXPORT bool AppendTypedText(std::string_view text, uint8_t language,
                                ReplyBuffer* out);

// A key event of the USB keyboard-hook service. The service hands a key-down
// code v on as v, except that it turns 0xFC into 0x00 and 0xFD into 0x80, and
// a key-up code v as v | 0x80.
struct UsbKeyEvent {
  uint8_t code;
  bool key_up;
};

// The event that reaches the host's receive queue as `raw`: 0x00 and 0x80 by
// their escapes, 0xFC and 0xFD as key-ups of 0x7C and 0x7D (which the
// escapes would otherwise swallow), every other byte as its own key-down.
QDV_EXPORT UsbKeyEvent UsbEventForByte(uint8_t raw);
// What the service queues for an event (its side of the mapping).
QDV_EXPORT uint8_t UsbQueuedByte(UsbKeyEvent event);

}  // namespace vkbd

#endif  // QDV_VKBD_KEYSTROKES_H_
