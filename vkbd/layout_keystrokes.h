// How the keyboard types a character on the layout of its language: the
// make and break codes (scancode set 1) a PC reads back as that very
// character, for each of the eight keyboard languages.
//
// The keys come from the national character tables (common/
// character_tables.h, character to key: the tables the compiler turns text
// into keystrokes with):
//   - printable ASCII (0x20-0x7E) is typed as its table entry says: the key
//     alone, with Shift (left Shift around it) or with AltGr (right Alt,
//     E0 38, around it), after the dead-key sequence the entry names;
//   - everything else, and a character the layout has no key for, is typed
//     as Alt held while its decimal code is typed on the keypad digits,
//     which a PC reads as the character of that code: any code 1-255.
// The keyboard's national keys send the keyboard's own codes for national
// characters, not the code page's, so a byte from 0x80 up reaches the host
// unchanged only by its code; the ASCII keys of every layout agree with what
// the host's scancode translator reads (the end-to-end round trip sets the
// two tables against each other).
//
// What is assumed of the host: no modifier held and Caps Lock off when the
// keyboard starts typing, as after any keystroke the keyboard typed itself
// (each keystroke here releases every key it pressed, the key before its
// modifier). Each character leaves no dead key waiting.
//
// Pure functions over constant tables, built once on first use in a
// thread-safe way.
#ifndef QDV_VKBD_LAYOUT_KEYSTROKES_H_
#define QDV_VKBD_LAYOUT_KEYSTROKES_H_

#include <stddef.h>
#include <stdint.h>

#include <optional>
#include <span>

#include "common/calling_convention.h"

namespace vkbd {

// The longest typing of one character: Alt, three digits made and broken,
// Alt released; an AltGr dead key followed by the space bar is as long.
constexpr size_t kMaxKeystrokeBytesPerCharacter = 8;

// The bytes the keyboard types for `character` on `language` (0-7; anything
// else types on the US layout). Empty for the character 0, which no
// keystroke gives.
QDV_EXPORT std::span<const uint8_t> KeystrokesFor(uint8_t language,
                                                  uint8_t character);

// The language the keyboard types in: `configured` when it is a language,
// else the keytable's language (bits 4-7 of the language byte, memory
// address 4) when that is one, else US.
QDV_EXPORT uint8_t TypingLanguage(std::optional<uint8_t> configured,
                                  uint8_t language_byte);

}  // namespace vkbd

#endif  // QDV_VKBD_LAYOUT_KEYSTROKES_H_
