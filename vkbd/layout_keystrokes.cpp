#include "vkbd/layout_keystrokes.h"

#include <array>

#include "qdvfunc/layout_tables.h"

namespace vkbd {
namespace {

constexpr uint8_t kBreak = 0x80;
constexpr uint8_t kShiftKey = 0x2A;  // left Shift
constexpr uint8_t kAltKey = 0x38;    // left Alt
constexpr uint8_t kLastScancode = 0x59;  // the keypad tables end here

// Keys the translator takes as modifiers, locks or nothing, whatever the
// tables hold at their place: Ctrl, both Shifts, Alt, Caps, Num and Scroll
// Lock, SysRq.
constexpr uint8_t kNoCharacterKeys[] = {0x1D, 0x2A, 0x36, 0x38,
                                        0x3A, 0x45, 0x46, 0x54};
static_assert(std::size(kNoCharacterKeys) == 8);

static_assert(qdvfunc::kLanguageCount == kLanguageCount);
static_assert(qdvfunc::kFirstKeypadScancode + qdvfunc::kKeypadTableSize - 1 ==
              kLastScancode);

// The bytes typed for one character.
struct Typing {
  uint8_t size = 0;
  std::array<uint8_t, kMaxKeystrokeBytesPerCharacter> bytes{};

  void Add(uint8_t byte) { bytes[size++] = byte; }
  // A key pressed and released, Shift held around it when `shift`.
  void Key(uint8_t scancode, bool shift) {
    if (shift) Add(kShiftKey);
    Add(scancode);
    Add(static_cast<uint8_t>(scancode | kBreak));
    if (shift) Add(kShiftKey | kBreak);
  }
  void Append(const Typing& other) {
    for (uint8_t i = 0; i < other.size; ++i) Add(other.bytes[i]);
  }
};

struct LayoutTyping {
  std::array<Typing, 256> of;
};

bool GivesNoCharacter(uint8_t scancode) {
  for (uint8_t key : kNoCharacterKeys)
    if (key == scancode) return true;
  return false;
}

// What the translator gives for `scancode` pressed alone or with Shift, no
// lock on and no dead key waiting; 0 for nothing.
uint8_t CharacterOfKey(uint8_t language, uint8_t scancode, bool shift) {
  if (scancode == 0 || scancode > kLastScancode || GivesNoCharacter(scancode))
    return 0;
  const qdvfunc::LanguageTables& tables = qdvfunc::kCharacterTables[language];
  const qdvfunc::CharacterTable& table = shift ? tables.shift : tables.normal;
  uint8_t c;
  if (scancode == qdvfunc::kExtraKeyScancode) {
    c = table[0];
  } else if (scancode <= qdvfunc::kLastTableScancode) {
    c = table[scancode];
  } else {
    const auto& keypad = shift ? qdvfunc::kKeypadShift : qdvfunc::kKeypadNormal;
    c = keypad[scancode - qdvfunc::kFirstKeypadScancode];
  }
  return c == qdvfunc::kNoCharacter ? 0 : c;
}

// Whether the key starts a dead key instead of giving a character.
bool StartsDeadKey(uint8_t language, uint8_t scancode, bool shift) {
  const uint16_t trigger = scancode | (shift ? qdvfunc::kTriggerShift : 0);
  for (uint16_t t : qdvfunc::kDeadKeyTriggers[language])
    if (t == trigger) return true;
  return false;
}

// The keypad key the Alt number reads as `digit`.
uint8_t KeypadKeyOfDigit(uint8_t digit) {
  const qdvfunc::KeyList& digits = qdvfunc::kAltKeypadDigits;
  for (size_t i = 0; i < digits.keys.size(); ++i)
    if (digits.values[i] == digit) return digits.keys[i];
  return 0;  // not reached: the list holds all ten digits
}

Typing AltNumber(uint8_t character) {
  Typing typing;
  typing.Add(kAltKey);
  const uint8_t digits[] = {static_cast<uint8_t>(character / 100),
                            static_cast<uint8_t>(character / 10 % 10),
                            static_cast<uint8_t>(character % 10)};
  bool leading = true;
  for (uint8_t d : digits) {
    if (leading && d == 0) continue;
    leading = false;
    typing.Key(KeypadKeyOfDigit(d), false);
  }
  typing.Add(kAltKey | kBreak);
  return typing;
}

// Single keys, alone before shifted, lower scancodes first (the character
// keys come before the keypad, so '7' is the digit key, not keypad 7).
void AddSingleKeys(uint8_t language, LayoutTyping* layout) {
  for (bool shift : {false, true}) {
    for (uint8_t sc = 1; sc <= kLastScancode; ++sc) {
      const uint8_t c = CharacterOfKey(language, sc, shift);
      if (c == 0 || layout->of[c].size != 0 ||
          StartsDeadKey(language, sc, shift))
        continue;
      layout->of[c].Key(sc, shift);
    }
  }
}

// A dead key, then its base character typed as a single key. Dead keys
// that need right Alt are left out (see the header).
void AddDeadKeys(uint8_t language, const LayoutTyping& single,
                 LayoutTyping* layout) {
  for (size_t slot = 0; slot < qdvfunc::kDeadKeySlotCount; ++slot) {
    const uint16_t trigger = qdvfunc::kDeadKeyTriggers[language][slot];
    if (trigger == qdvfunc::kNoTrigger || (trigger & qdvfunc::kTriggerAltGr))
      continue;
    const qdvfunc::KeyList& composed = qdvfunc::kDeadKeys[slot];
    for (size_t i = 0; i < composed.keys.size(); ++i) {
      uint8_t c = composed.values[i];
      if (language == qdvfunc::kSP && c == qdvfunc::kSpanishAcuteFrom)
        c = qdvfunc::kSpanishAcuteTo;
      const Typing& base = single.of[composed.keys[i]];
      if (layout->of[c].size != 0 || base.size == 0) continue;
      Typing& typing = layout->of[c];
      typing.Key(static_cast<uint8_t>(trigger & 0xFF),
                 (trigger & qdvfunc::kTriggerShift) != 0);
      typing.Append(base);
    }
  }
}

LayoutTyping BuildLayout(uint8_t language) {
  LayoutTyping layout;
  AddSingleKeys(language, &layout);
  const LayoutTyping single = layout;
  AddDeadKeys(language, single, &layout);
  for (int c = 1; c < 256; ++c)
    if (layout.of[c].size == 0) layout.of[c] = AltNumber(static_cast<uint8_t>(c));
  return layout;
}

const std::array<LayoutTyping, kLanguageCount>& Layouts() {
  static const std::array<LayoutTyping, kLanguageCount> layouts = [] {
    std::array<LayoutTyping, kLanguageCount> built;
    for (uint8_t language = 0; language < kLanguageCount; ++language)
      built[language] = BuildLayout(language);
    return built;
  }();
  return layouts;
}

}  // namespace

std::span<const uint8_t> KeystrokesFor(uint8_t language, uint8_t character) {
  if (language >= kLanguageCount) language = kLanguageUs;
  const Typing& typing = Layouts()[language].of[character];
  return std::span<const uint8_t>(typing.bytes.data(), typing.size);
}

uint8_t TypingLanguage(std::optional<uint8_t> configured,
                       uint8_t language_byte) {
  if (configured && *configured < kLanguageCount) return *configured;
  const uint8_t keytable = language_byte >> 4;
  return keytable < kLanguageCount ? keytable : kLanguageUs;
}

}  // namespace vkbd
