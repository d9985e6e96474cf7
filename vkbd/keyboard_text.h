// Text between a user and the keyboard: the user writes UTF-8, the keyboard
// types and shows its own code page (850, common/code_page_850.h). The
// keyboard types every byte from 0x20 up but 0x7F (layout_keystrokes.h);
// control characters it cannot type.
//
// Pure functions; no threads.
#ifndef QDV_VKBD_KEYBOARD_TEXT_H_
#define QDV_VKBD_KEYBOARD_TEXT_H_

#include <string>
#include <string_view>

#include "common/calling_convention.h"

namespace vkbd {

// Whether the keyboard can type every byte of `text`; false with `why`
// naming the first one it cannot.
QDV_EXPORT bool TypeableText(std::string_view text, std::string* why);

// `utf8` in the keyboard's code page. False, with `why`, for bytes that are
// not UTF-8, a character code page 850 lacks, or a control character.
QDV_EXPORT bool KeyboardTextOf(std::string_view utf8, std::string* text,
                               std::string* why);

// Keyboard text as UTF-8 for a terminal: every byte as its code page 850
// character, but control bytes (below 0x20, 0x7F) as \xNN and the backslash
// as "\\", so one text stays one line and reads back unambiguously.
QDV_EXPORT std::string ShownText(std::string_view text);

}  // namespace vkbd

#endif  // QDV_VKBD_KEYBOARD_TEXT_H_
