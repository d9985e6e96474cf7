// The keyboard languages: one numbering for the keytable's language byte, the
// compiler's LANG statement and character tables, the device service
// library's translator, the information dialog and the virtual keyboard.
//
// A language is a number 0-7; its name is two upper-case letters. The
// keytable keeps the language in bits 4-7 of its language byte (address 4),
// so the numbers 8-15 of that nibble name no language.
//
// Constant data and pure functions, usable at compile time.
#ifndef QDV_COMMON_KEYBOARD_LANGUAGE_H_
#define QDV_COMMON_KEYBOARD_LANGUAGE_H_

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <optional>
#include <string_view>

namespace qdv {

enum Language : uint8_t {
  kUS = 0, kGR = 1, kFR = 2, kUK = 3, kSG = 4, kSF = 5, kIT = 6, kSP = 7
};
inline constexpr size_t kLanguageCount = 8;

// The names, indexed by language number.
inline constexpr std::array<std::string_view, kLanguageCount> kLanguageNames = {
    "US", "GR", "FR", "UK", "SG", "SF", "IT", "SP"};

constexpr bool IsLanguage(unsigned number) { return number < kLanguageCount; }

// The name of `number`; empty for a number that is no language.
constexpr std::string_view LanguageName(unsigned number) {
  return IsLanguage(number) ? kLanguageNames[number] : std::string_view();
}

// The language named `name` exactly (upper case, as the names above).
constexpr std::optional<Language> LanguageNamed(std::string_view name) {
  for (size_t i = 0; i < kLanguageCount; ++i)
    if (kLanguageNames[i] == name) return static_cast<Language>(i);
  return std::nullopt;
}

// The language nibble of a keytable's language byte (bits 4-7): 0-15, of
// which only 0-7 are languages.
constexpr unsigned LanguageNibble(uint8_t language_byte) {
  return language_byte >> 4;
}

}  // namespace qdv

#endif  // QDV_COMMON_KEYBOARD_LANGUAGE_H_
