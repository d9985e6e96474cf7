// How the keyboard types a character on the layout of its language: the
// make and break codes (scancode set 1) that the host's scancode translator
// (the device service library's, qdvfunc/scancode_translator.h) reads back
// as that very character, for each of the eight keyboard languages.
//
// The keystrokes are found from the layout tables the translator reads
// (qdvfunc/layout_tables.h), by trying in this order:
//   1. a key alone (character keys, then keypad and function keys);
//   2. a key with Shift held (left Shift around it);
//   3. a dead key followed by a base character typed as in 1 or 2;
//   4. Alt held while the decimal code is typed on the keypad digits, which
//      the translator reads as the character of that code: any code 1-255.
// Right Alt (AltGr) is never used, nor is a dead key that needs it: the
// device service library's hook hands right Alt to the translator as the
// plain scancode 0x38, without its E0 prefix, so the translator would read
// it as left Alt and turn the next key into another character. Such
// characters are typed by their code (4) and arrive unchanged.
//
// What is assumed of the host: no modifier held and Caps Lock off when the
// keyboard starts typing, as after any keystroke the keyboard typed itself
// (each keystroke here releases every key it pressed, the key before its
// modifier). Each character leaves no dead key waiting.
//
// Pure functions over constant tables; the tables are built once, on first
// use, in a thread-safe way.
#ifndef QDV_VKBD_LAYOUT_KEYSTROKES_H_
#define QDV_VKBD_LAYOUT_KEYSTROKES_H_

#include <stddef.h>
#include <stdint.h>

#include <optional>
#include <span>

#include "common/calling_convention.h"

namespace vkbd {

constexpr uint8_t kLanguageUs = 0;
constexpr uint8_t kLanguageCount = 8;

// The longest typing of one character: Alt, three digits made and broken,
// Alt released; a Shift-held dead key followed by a Shift-held base is as
// long.
constexpr size_t kMaxKeystrokeBytesPerCharacter = 8;

// The bytes the keyboard types for `character` on `language` (0-7; anything
// else types on the US layout). Empty for the character 0, which no
// keystroke gives (the translator's 0 means "no character").
QDV_EXPORT std::span<const uint8_t> KeystrokesFor(uint8_t language,
                                                  uint8_t character);

// The language the keyboard types in: `configured` when it is a language,
// else the keytable's language (bits 4-7 of the language byte, memory
// address 4) when that is one, else US.
QDV_EXPORT uint8_t TypingLanguage(std::optional<uint8_t> configured,
                                  uint8_t language_byte);

}  // namespace vkbd

#endif  // QDV_VKBD_LAYOUT_KEYSTROKES_H_
