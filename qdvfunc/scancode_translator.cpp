#include "qdvfunc/scancode_translator.h"

#include "common/keyboard_commands.h"

namespace qdvfunc {
namespace {

constexpr uint8_t kReleaseBit = 0x80;
constexpr uint8_t kPrefixE0 = 0xE0;
constexpr uint8_t kPrefixE1 = 0xE1;
constexpr uint8_t kKeyboardError = 0xFF;
using qdv::keyboard::kAcknowledge;
using qdv::keyboard::kResend;
constexpr uint8_t kBell = 0x07;  // what a keyboard error sounds as

constexpr uint8_t kCtrl = 0x1D;
constexpr uint8_t kLeftShift = 0x2A;
constexpr uint8_t kRightShift = 0x36;
constexpr uint8_t kAlt = 0x38;
constexpr uint8_t kSpace = 0x39;
constexpr uint8_t kCapsLock = 0x3A;
constexpr uint8_t kNumLock = 0x45;
constexpr uint8_t kScrollLock = 0x46;
constexpr uint8_t kSysRq = 0x54;
constexpr uint8_t kPause = 0x45;  // after the prefix 0xE1
constexpr uint8_t kPauseCharacter = 0xEC;
constexpr uint8_t kBreak = 0x46;  // after the prefix 0xE0

// The character of `sc` in `table`, or 0 where the table has none: only the
// extra key 0x56 and scancodes 0x01 to 0x3A have an entry.
uint8_t TableCharacter(const CharacterTable& table, uint8_t sc) {
  size_t index;
  if (sc == kExtraKeyScancode) {
    index = 0;
  } else if (sc >= 0x01 && sc <= kLastTableScancode) {
    index = sc;
  } else {
    return 0;
  }
  return table[index] == kNoCharacter ? 0 : table[index];
}

uint8_t KeypadCharacter(const std::array<uint8_t, kKeypadTableSize>& table,
                        uint8_t sc) {
  if (sc < kFirstKeypadScancode) return 0;
  const size_t index = sc - kFirstKeypadScancode;
  return index < table.size() ? table[index] : 0;
}

}  // namespace

uint8_t ScancodeTranslator::translate_scancode(uint8_t code) {
  uint8_t result = 0;
  if (TakeStatusByte(code, &result)) return result;
  const uint8_t sc = code & ~kReleaseBit;
  const bool release = (code & kReleaseBit) != 0;
  if (state_.e0Prefix) return ExtendedKey(sc, release);
  if (state_.e1Prefix) return AfterE1(sc, release);
  if (StartsDeadKey(sc)) return 0;
  if (TakeModifierOrLock(sc, release, &result)) return result;
  if (release) return 0;
  if (state_.breakPending) {
    // The key after Ctrl+Break is swallowed with it.
    if (sc != kNumLock) state_.breakPending = 0;
    return 0;
  }
  return CharacterKey(sc);
}

// Whole bytes that are no keys: keyboard answers and prefixes.
bool ScancodeTranslator::TakeStatusByte(uint8_t code, uint8_t* result) {
  switch (code) {
    case kKeyboardError:
      state_.e0Prefix = state_.e1Prefix = 0;
      *result = kBell;
      return true;
    case kResend:
    case kAcknowledge:
      state_.e0Prefix = state_.e1Prefix = 0;
      *result = 0;
      return true;
    case kPrefixE0:
      state_.e0Prefix = 1;
      *result = 0;
      return true;
    case kPrefixE1:
      state_.e1Prefix = 1;
      *result = 0;
      return true;
    default:
      return false;
  }
}

uint8_t ScancodeTranslator::ExtendedKey(uint8_t sc, bool release) {
  state_.e0Prefix = state_.e1Prefix = 0;
  switch (sc) {
    case kLeftShift:
    case kRightShift:
      // The shifts the keyboard wraps around extended keys change nothing.
      return 0;
    case kCtrl:
      state_.ctrlDown = release ? 0 : 1;
      return 0;
    case kAlt:
      state_.altGrDown = release ? 0 : 1;
      return 0;
    case kBreak:
      if (!release) state_.breakPending = 1;
      return 0;
    default:
      break;
  }
  uint8_t character = 0;
  if (release || !LookUp(kExtendedKeys, sc, &character)) return 0;
  if (state_.altDown || state_.ctrlDown) return 0;
  return character;
}

uint8_t ScancodeTranslator::AfterE1(uint8_t sc, bool release) {
  state_.e0Prefix = state_.e1Prefix = 0;
  return sc == kPause && !release ? kPauseCharacter : 0;
}

bool ScancodeTranslator::StartsDeadKey(uint8_t sc) {
  uint16_t trigger = sc;
  if (state_.shiftDown) trigger += kTriggerShift;
  if (state_.altGrDown) trigger += kTriggerAltGr;
  const DeadKeyTriggers& triggers = kDeadKeyTriggers[language_];
  for (size_t slot = 0; slot < triggers.size(); ++slot) {
    if (triggers[slot] == trigger) {
      state_.deadKeySlot = static_cast<uint8_t>(slot);
      return true;
    }
  }
  return false;
}

void ScancodeTranslator::ToggleLock(bool release, bool ctrl_down,
                                    uint8_t* lock) {
  if (release || ctrl_down) return;
  *lock = *lock ? 0 : 1;
}

bool ScancodeTranslator::TakeModifierOrLock(uint8_t sc, bool release,
                                            uint8_t* result) {
  *result = 0;
  switch (sc) {
    case kCapsLock:
      ToggleLock(release, state_.ctrlDown, &state_.capsLock);
      return true;
    case kNumLock:
      ToggleLock(release, state_.ctrlDown, &state_.numLock);
      return true;
    case kScrollLock:
      ToggleLock(release, state_.ctrlDown, &state_.scrollLock);
      return true;
    case kCtrl:
      state_.ctrlDown = release ? 0 : 1;
      return true;
    case kLeftShift:
    case kRightShift:
      state_.shiftDown = release ? 0 : 1;
      return true;
    case kAlt:
      // Releasing Alt types the number entered on the keypad meanwhile.
      if (release) {
        state_.altDown = 0;
        *result = state_.altNumber;
      } else {
        state_.altDown = 1;
        state_.altNumber = 0;
      }
      return true;
    case kSysRq:
      return true;
    default:
      return false;
  }
}

// A key press that is neither prefix, dead key nor modifier, by the
// modifiers held, highest first.
uint8_t ScancodeTranslator::CharacterKey(uint8_t sc) {
  const KeyList& alt_gr = kAltGrLists[language_];
  if (state_.altGrDown && !alt_gr.keys.empty()) {
    uint8_t character = 0;
    LookUp(alt_gr, sc, &character);
    return character;
  }
  // Without AltGr characters, right Alt acts as Alt.
  if (state_.altDown || state_.altGrDown) return AltKey(sc);
  if (state_.ctrlDown) return CtrlKey(sc);
  if (state_.capsLock) return CapsLockOnKey(sc);
  return ShiftOrNormalKey(sc, state_.shiftDown != 0);
}

uint8_t ScancodeTranslator::AltKey(uint8_t sc) {
  if (state_.ctrlDown || sc == kSpace) return 0;
  uint8_t digit = 0;
  if (LookUp(kAltKeypadDigits, sc, &digit)) {
    state_.altNumber = static_cast<uint8_t>(state_.altNumber * 10u + digit);
    return 0;
  }
  state_.altNumber = 0;
  if (sc >= kFirstKeypadScancode) return 0;
  const uint8_t character = TableCharacter(tables().normal, sc);
  return character ? static_cast<uint8_t>(character | 0x80) : 0;
}

uint8_t ScancodeTranslator::CtrlKey(uint8_t sc) {
  uint8_t control = 0;
  if (language_ == kFR && sc <= kLastFrenchControlScancode &&
      LookUp(kFrenchControlKeys, sc, &control)) {
    return control;
  }
  if (sc >= kFirstKeypadScancode) return 0;
  const uint8_t character = TableCharacter(tables().normal, sc);
  if (LookUp(kControlCharacters, character, &control)) return control;
  if (character >= kFirstLetterControlCharacter) return character & 0x1F;
  return 0;
}

uint8_t ScancodeTranslator::CapsLockOnKey(uint8_t sc) const {
  const bool shift = state_.shiftDown != 0;
  for (const CapsLockKey& key : kSwissCapsLockKeys) {
    if (key.language == language_ && key.scancode == sc) {
      return shift ? key.with_shift : key.without_shift;
    }
  }
  const LanguageTables& t = tables();
  if (sc <= kLastTableScancode) {
    // Where caps lock changes the key, Shift changes it back.
    const bool caps_changes_key = t.caps_lock[sc] != t.normal[sc];
    if (!shift) return TableCharacter(t.caps_lock, sc);
    return TableCharacter(caps_changes_key ? t.normal : t.shift, sc);
  }
  if (sc == kExtraKeyScancode) {
    return TableCharacter(shift ? t.shift : t.caps_lock, sc);
  }
  return KeypadCharacter(kKeypadNormal, sc);
}

uint8_t ScancodeTranslator::ShiftOrNormalKey(uint8_t sc, bool shift) const {
  const LanguageTables& t = tables();
  if (sc <= kLastTableScancode || sc == kExtraKeyScancode) {
    return TableCharacter(shift ? t.shift : t.normal, sc);
  }
  return KeypadCharacter(shift ? kKeypadShift : kKeypadNormal, sc);
}

uint8_t ScancodeTranslator::compose_dead_key(uint8_t c) {
  if (state_.deadKeySlot >= kDeadKeySlotCount || c == 0) return c;
  uint8_t composed = c;
  const bool found = LookUp(kDeadKeys[state_.deadKeySlot], c, &composed);
  state_.deadKeySlot = kNoDeadKey;
  if (found && language_ == kSP && composed == kSpanishAcuteFrom) {
    composed = kSpanishAcuteTo;
  }
  return composed;
}

uint8_t ScancodeTranslator::SetLanguage(uint32_t number) {
  const uint8_t byte = static_cast<uint8_t>(number & 0xFF);
  if (byte >= kLanguageCount) return 1;
  language_ = static_cast<Language>(byte);
  return 0;
}

void ScancodeTranslator::LoadKeyboardState(const KeyboardState& keyboard) {
  state_.shiftDown = keyboard.left_shift_down ? 1 : 0;
  state_.ctrlDown = keyboard.left_ctrl_down ? 1 : 0;
  state_.altDown = keyboard.alt_down ? 1 : 0;
  state_.capsLock = keyboard.caps_lock_on ? 1 : 0;
  state_.numLock = keyboard.num_lock_on ? 1 : 0;
  state_.scrollLock = keyboard.scroll_lock_on ? 1 : 0;
  state_.e0Prefix = state_.e1Prefix = 0;
  state_.altGrDown = 0;
  state_.breakPending = 0;
}

}  // namespace qdvfunc
