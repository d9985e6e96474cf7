// The keyboard layouts the scancode translator reads: for each of the eight
// keyboard languages the characters its keys give (normal, with Shift, with
// Caps Lock), the keys that give a character with right Alt, and the dead
// keys; for all languages the keypad and function keys, the extended keys
// and the composed characters of the dead keys. Also the few per-key rules of
// the translator (Ctrl, Alt number, the Swiss caps lock keys) as data.
//
// Everything here is constant data, fixed at compile time and never written;
// lists that are looked up together always have the same length. Characters
// above 0x7F are the keyboard's own codes for national characters and are
// passed on as they are.
#ifndef QDV_QDVFUNC_LAYOUT_TABLES_H_
#define QDV_QDVFUNC_LAYOUT_TABLES_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/keyboard_language.h"

namespace qdvfunc {

// The keyboard languages are the tool set's one numbering; the tables below
// are indexed by it.
using qdv::Language;
using qdv::kLanguageCount;
using enum qdv::Language;

// Character tables: index 0 is the key beside left Shift (scancode 0x56),
// indexes 1 to 58 are scancodes 0x01 to 0x3A.
constexpr size_t kCharacterTableSize = 59;
constexpr uint8_t kExtraKeyScancode = 0x56;
constexpr uint8_t kLastTableScancode = 0x3A;
// In a character table: the key gives no character through this table
// (modifier keys, and keys the language uses as dead keys).
constexpr uint8_t kNoCharacter = 0xFF;

using CharacterTable = std::array<uint8_t, kCharacterTableSize>;

struct LanguageTables {
  CharacterTable normal;
  CharacterTable shift;
  CharacterTable caps_lock;
};

extern const std::array<LanguageTables, kLanguageCount> kCharacterTables;

// Keypad and function keys, indexed by scancode minus kFirstKeypadScancode;
// 0 means no character.
constexpr uint8_t kFirstKeypadScancode = 0x3B;
constexpr size_t kKeypadTableSize = 31;  // scancodes 0x3B to 0x59

extern const std::array<uint8_t, kKeypadTableSize> kKeypadNormal;
extern const std::array<uint8_t, kKeypadTableSize> kKeypadShift;

// A list of keys and, position by position, what each one gives.
struct KeyList {
  std::span<const uint8_t> keys;
  std::span<const uint8_t> values;
};

// Extended keys (after the prefix 0xE0): scancode -> character.
constexpr size_t kExtendedKeyCount = 15;
extern const KeyList kExtendedKeys;

// Right Alt: scancode -> character, per language; empty keys for a language
// without AltGr characters.
extern const std::array<KeyList, kLanguageCount> kAltGrLists;

// Dead keys: seven slots, the same for all languages. For each slot its base
// characters -> composed characters.
enum DeadKeySlot : uint8_t {
  kGrave = 0, kAcute = 1, kCircumflex = 2, kDiaeresis = 3, kTilde = 4,
  kCedilla = 5, kRing = 6
};
constexpr size_t kDeadKeySlotCount = 7;
extern const std::array<KeyList, kDeadKeySlotCount> kDeadKeys;

// Dead key triggers per language and slot: the scancode, plus kTriggerShift
// when pressed with Shift held, plus kTriggerAltGr with right Alt held.
// kNoTrigger marks a slot the language has no key for; no scancode with any
// modifier can equal it.
constexpr uint16_t kTriggerShift = 0x100;
constexpr uint16_t kTriggerAltGr = 0x800;
constexpr uint16_t kNoTrigger = 0xFFFF;
using DeadKeyTriggers = std::array<uint16_t, kDeadKeySlotCount>;
extern const std::array<DeadKeyTriggers, kLanguageCount> kDeadKeyTriggers;

// What the language SP makes of a composed 0x27 (the acute accent itself).
constexpr uint8_t kSpanishAcuteFrom = 0x27;
constexpr uint8_t kSpanishAcuteTo = 0xAC;

// Alt held: keypad scancode -> decimal digit of the Alt number.
extern const KeyList kAltKeypadDigits;

// Ctrl held: normal-table character -> control character, for the characters
// below 0x40 that have one (0 = none); a character from 0x40 up gives its
// low five bits instead.
extern const KeyList kControlCharacters;
constexpr uint8_t kFirstLetterControlCharacter = 0x40;

// Ctrl held on the FR layout: scancodes up to kLastFrenchControlScancode
// that give a fixed control character (0 = none) instead of the general rule.
constexpr uint8_t kLastFrenchControlScancode = 0x1C;
extern const KeyList kFrenchControlKeys;

// Caps Lock on the Swiss layouts: keys whose character does not follow the
// caps lock and shift tables.
struct CapsLockKey {
  Language language;
  uint8_t scancode;
  uint8_t with_shift;
  uint8_t without_shift;
};
constexpr size_t kSwissCapsLockKeyCount = 6;
extern const std::array<CapsLockKey, kSwissCapsLockKeyCount>
    kSwissCapsLockKeys;

// Whether `key` is in `list`; if so, the value at its position goes to
// `*value`, else `*value` is left alone.
bool LookUp(const KeyList& list, uint8_t key, uint8_t* value);

}  // namespace qdvfunc

#endif  // QDV_QDVFUNC_LAYOUT_TABLES_H_
