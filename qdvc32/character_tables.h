// The compiler's national keyboard layouts: for each keyboard language, which
// key (scancode set 1 make code) and which keyboard state type a character of
// the DOS code page (437/850) needs, the dead-key sequences that come before
// accented characters, and the keypad digits used to enter a character as Alt
// and its decimal code.
//
// Everything here is constant data; lookups never fail (an unknown character
// yields entry 0, an out-of-range language or sequence number yields nothing).
#ifndef QDV_QDVC32_CHARACTER_TABLES_H_
#define QDV_QDVC32_CHARACTER_TABLES_H_

#include <cstdint>

namespace qdvc32 {

// Keyboard languages, numbered as in the keytable's language byte.
enum Language : int {
  kUS = 0, kGR = 1, kFR = 2, kUK = 3, kSG = 4, kSF = 5, kIT = 6, kSP = 7
};
constexpr int kLanguageCount = 8;

// A character entry: bits 0-7 make code, bits 8-11 state type, bits 12-15
// dead-key number (0 none). Entry 0: the layout has no key for the character.
using CharEntry = uint32_t;

constexpr uint8_t EntryMake(CharEntry e) { return e & 0xFF; }
constexpr int EntryStateType(CharEntry e) { return (e >> 8) & 0x0F; }
constexpr int EntryDeadKey(CharEntry e) { return (e >> 12) & 0x0F; }

// State types a character entry may carry.
enum CharStateType : int {
  kPlain = 1,        // no modifier
  kShifted = 2,      // Shift
  kControl = 3,      // Ctrl
  kAltGr = 5,        // AltGr
  kLowerLetter = 6,  // lower-case letter (depends on caps lock)
  kUpperLetter = 7,  // upper-case letter (depends on caps lock)
  kCapsOn = 9,       // caps lock on
  kCapsOnShift = 10  // caps lock on and Shift
};

// The entry of `character` (a code page 437/850 code) on the layout of
// `language`; 0 when the layout has no key for it or the language is unknown.
CharEntry CharacterEntry(int language, uint8_t character);

// Dead-key sequence `number` (1..7) of `language`: a state type byte, then
// make codes, then 0. Returns nullptr when the language has no such sequence.
const uint8_t* DeadKeySequence(int language, int number);

// Make codes of the keypad digits 0..9 ("ROPQKLMGHI").
extern const uint8_t kKeypadDigitMake[10];

}  // namespace qdvc32

#endif  // QDV_QDVC32_CHARACTER_TABLES_H_
