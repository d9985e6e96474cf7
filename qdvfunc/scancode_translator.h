// The scancode translator: turns the set 1 scancodes the keyboard types for
// its peripheral data back into the characters the keyboard's layout gives
// them, for one of the eight keyboard languages (layout_tables.h).
//
// It keeps the state of the modifier and lock keys, the E0/E1 prefixes, a
// waiting dead key and the number typed as Alt plus keypad digits. For one
// keystroke the caller runs translate_scancode and then compose_dead_key on
// its result (TranslateKeystroke does both); a result of 0 means no
// character (modifier and lock keys, prefixes, a dead key waiting for its
// second key, keys without a character).
//
// The library holds one translator per process, used by the keyboard hook
// on the application's thread; tests make fresh ones. Not thread-safe. No
// call fails: every byte is a valid input and every lookup is bounded.
#ifndef QDV_QDVFUNC_SCANCODE_TRANSLATOR_H_
#define QDV_QDVFUNC_SCANCODE_TRANSLATOR_H_

#include <cstdint>

#include "qdvfunc/layout_tables.h"

namespace qdvfunc {

constexpr uint8_t kNoDeadKey = 255;

// All bytes; 0 = off.
struct TranslatorState {
  uint8_t shiftDown = 0;
  uint8_t ctrlDown = 0;
  uint8_t altDown = 0;
  uint8_t altGrDown = 0;  // right Alt (0xE0 0x38)
  uint8_t capsLock = 0;   // any non-zero value is on
  uint8_t numLock = 0;
  uint8_t scrollLock = 0;
  uint8_t e0Prefix = 0;
  uint8_t e1Prefix = 0;
  uint8_t breakPending = 0;  // 0xE0 0x46 (Ctrl+Break) has been seen
  uint8_t deadKeySlot = kNoDeadKey;  // DeadKeySlot, or kNoDeadKey
  uint8_t altNumber = 0;  // Alt plus keypad digits, modulo 256
};

// The system's keyboard state as the library opens: pressed keys and the
// toggles of the lock keys.
struct KeyboardState {
  bool left_shift_down = false;
  bool left_ctrl_down = false;
  bool alt_down = false;
  bool caps_lock_on = false;
  bool num_lock_on = false;
  bool scroll_lock_on = false;
};

class ScancodeTranslator {
 public:
  ScancodeTranslator() = default;

  // `code`: a scancode (bit 7 set for a release), a prefix (0xE0, 0xE1) or a
  // keyboard status byte (0xFA, 0xFE, 0xFF). Returns the character the key
  // gives on the current language, or 0.
  uint8_t translate_scancode(uint8_t code);

  // `c`: the result of translate_scancode. With a dead key waiting, gives
  // the composed character of c, or c itself when the dead key has no
  // composition for it (the dead key is then dropped). Returns 0 for 0.
  uint8_t compose_dead_key(uint8_t c);

  // One keystroke: translate_scancode, then compose_dead_key.
  uint8_t TranslateKeystroke(uint8_t code) {
    return compose_dead_key(translate_scancode(code));
  }

  // Selects language `number` taken as an unsigned byte (the low byte of
  // the export's 32-bit argument). Returns 0 when set, 1 for a value above
  // 7 (the language stays). Does not drop a waiting dead key.
  uint8_t SetLanguage(uint32_t number);
  Language language() const { return language_; }

  // Loads the modifier and lock keys from the system's keyboard state and
  // clears the prefixes, right Alt and a pending Ctrl+Break; a waiting dead
  // key and the Alt number stay.
  void LoadKeyboardState(const KeyboardState& keyboard);

  // The hook follows Shift and Ctrl on every keystroke, also those it does
  // not translate (releases).
  void SetShiftDown(bool down) { state_.shiftDown = down ? 1 : 0; }
  void SetCtrlDown(bool down) { state_.ctrlDown = down ? 1 : 0; }

  const TranslatorState& state() const { return state_; }

 private:
  bool TakeStatusByte(uint8_t code, uint8_t* result);
  uint8_t ExtendedKey(uint8_t sc, bool release);
  uint8_t AfterE1(uint8_t sc, bool release);
  bool StartsDeadKey(uint8_t sc);
  bool TakeModifierOrLock(uint8_t sc, bool release, uint8_t* result);
  static void ToggleLock(bool release, bool ctrl_down, uint8_t* lock);
  uint8_t CharacterKey(uint8_t sc);
  uint8_t AltKey(uint8_t sc);
  uint8_t CtrlKey(uint8_t sc);
  uint8_t CapsLockOnKey(uint8_t sc) const;
  uint8_t ShiftOrNormalKey(uint8_t sc, bool shift) const;

  const LanguageTables& tables() const { return kCharacterTables[language_]; }

  TranslatorState state_;
  Language language_ = kGR;
};

}  // namespace qdvfunc

#endif  // QDV_QDVFUNC_SCANCODE_TRANSLATOR_H_
