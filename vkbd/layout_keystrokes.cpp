#include "vkbd/layout_keystrokes.h"

#include <array>

#include "common/character_tables.h"
#include "common/keyboard_language.h"

namespace vkbd {
namespace {

constexpr uint8_t kBreak = 0x80;
constexpr uint8_t kExtended = 0xE0;
constexpr uint8_t kShiftKey = 0x2A;  // left Shift
constexpr uint8_t kAltKey = 0x38;    // left Alt; after E0 right Alt (AltGr)
constexpr uint8_t kFirstTableCharacter = 0x20;
constexpr uint8_t kLastTableCharacter = 0x7E;

// How a key is held down.
enum class Hold { kNone, kShift, kAltGr, kUnknown };

constexpr Hold HoldOf(int state_type) {
  switch (state_type) {
    case qdv::kPlain:
    case qdv::kLowerLetter:  // Caps Lock is off
      return Hold::kNone;
    case qdv::kShifted:
    case qdv::kUpperLetter:
      return Hold::kShift;
    case qdv::kAltGr:
      return Hold::kAltGr;
    default:  // Ctrl and the Caps Lock states type no printable character
      return Hold::kUnknown;
  }
}

// The bytes typed for one character.
struct Typing {
  uint8_t size = 0;
  std::array<uint8_t, kMaxKeystrokeBytesPerCharacter> bytes{};

  constexpr bool Add(uint8_t byte) {
    if (size == bytes.size()) return false;
    bytes[size++] = byte;
    return true;
  }
  // A key pressed and released, its modifier held around it.
  constexpr bool Key(uint8_t scancode, Hold hold) {
    bool ok = true;
    if (hold == Hold::kShift) ok = Add(kShiftKey);
    if (hold == Hold::kAltGr) ok = Add(kExtended) && Add(kAltKey);
    ok = ok && Add(scancode) && Add(static_cast<uint8_t>(scancode | kBreak));
    if (hold == Hold::kShift) ok = ok && Add(kShiftKey | kBreak);
    if (hold == Hold::kAltGr) ok = ok && Add(kExtended) && Add(kAltKey | kBreak);
    return ok;
  }
};

constexpr Typing AltNumber(uint8_t character) {
  Typing typing;
  typing.Add(kAltKey);
  const uint8_t digits[] = {static_cast<uint8_t>(character / 100),
                            static_cast<uint8_t>(character / 10 % 10),
                            static_cast<uint8_t>(character % 10)};
  bool leading = true;
  for (uint8_t d : digits) {
    if (leading && d == 0) continue;
    leading = false;
    typing.Key(qdv::kKeypadDigitMake[d], Hold::kNone);
  }
  typing.Add(kAltKey | kBreak);
  return typing;
}

// The keys of the table entry, or nothing when the entry cannot be typed as
// keys (no key, a state no printable character needs, too long).
constexpr bool TypeEntry(int language, qdv::CharEntry entry, Typing* typing) {
  if (entry == 0) return false;
  if (const int dead_key = qdv::EntryDeadKey(entry); dead_key != 0) {
    const uint8_t* sequence = qdv::DeadKeySequence(language, dead_key);
    if (sequence == nullptr) return false;
    const Hold hold = HoldOf(sequence[0]);
    if (hold == Hold::kUnknown) return false;
    for (const uint8_t* make = sequence + 1; *make != 0; ++make)
      if (!typing->Key(*make, hold)) return false;
  }
  const Hold hold = HoldOf(qdv::EntryStateType(entry));
  return hold != Hold::kUnknown && typing->Key(qdv::EntryMake(entry), hold);
}

constexpr Typing TypingOf(int language, uint8_t character) {
  if (character == 0) return Typing{};
  Typing typing;
  if (character >= kFirstTableCharacter && character <= kLastTableCharacter &&
      TypeEntry(language, qdv::CharacterEntry(language, character), &typing))
    return typing;
  return AltNumber(character);
}

using LayoutTyping = std::array<Typing, 256>;

// Built on first use: the compiler cannot evaluate the dead-key tables'
// pointers at compile time.
const std::array<LayoutTyping, qdv::kLanguageCount>& Layouts() {
  static const std::array<LayoutTyping, qdv::kLanguageCount> layouts = [] {
    std::array<LayoutTyping, qdv::kLanguageCount> built{};
    for (size_t language = 0; language < qdv::kLanguageCount; ++language)
      for (int c = 0; c < 256; ++c)
        built[language][c] =
            TypingOf(static_cast<int>(language), static_cast<uint8_t>(c));
    return built;
  }();
  return layouts;
}

}  // namespace

std::span<const uint8_t> KeystrokesFor(uint8_t language, uint8_t character) {
  if (!qdv::IsLanguage(language)) language = qdv::kUS;
  const Typing& typing = Layouts()[language][character];
  return std::span<const uint8_t>(typing.bytes.data(), typing.size);
}

uint8_t TypingLanguage(std::optional<uint8_t> configured,
                       uint8_t language_byte) {
  if (configured && qdv::IsLanguage(*configured)) return *configured;
  const unsigned keytable = qdv::LanguageNibble(language_byte);
  return qdv::IsLanguage(keytable) ? static_cast<uint8_t>(keytable)
                                   : static_cast<uint8_t>(qdv::kUS);
}

}  // namespace vkbd
