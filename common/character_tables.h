// The national keyboard layouts from the character's side: for each keyboard
// language, which key (scancode set 1 make code) and which keyboard state
// type a character of the DOS code page (437/850) needs, the dead-key
// sequences that come before accented characters, and the keypad digits used
// to enter a character as Alt and its decimal code. The compiler converts
// texts into keystrokes with them, and the virtual keyboard types its replies
// with them; the device service library's translator reads keystrokes back
// with tables of its own (key to character), so the two are checked against
// each other end to end.
//
// Everything here is constant data built at compile time; lookups never fail
// (an unknown character yields entry 0, an out-of-range language or sequence
// number yields nothing).
#ifndef QDV_COMMON_CHARACTER_TABLES_H_
#define QDV_COMMON_CHARACTER_TABLES_H_

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <initializer_list>
#include <iterator>
#include <tuple>

#include "common/code_page_850.h"
#include "common/keyboard_language.h"

// How the tables are written: each layout lists the keys a typist finds on
// it, row by row, as {character, entry} pairs with the character written as
// itself (u'ä'); a constexpr builder turns the character into its code page
// 850 code and expands the list into the 256 entries looked up at run time.
// Characters the layout reaches only through a dead key are added from the
// accent lists below.
//
// Choices that hold for every layout:
// - Codes 0x80-0xFF are code page 850 (where 437 differs, e.g. 0x9B is ø).
// - Letter entries (state types 6 and 7) are used for every key that caps
//   lock turns into its shifted character: the letters, the national letters
//   whose capital sits on Shift (German ä/Ä, Spanish ñ/Ñ and ç/Ç), and the
//   French number row, where caps lock gives the digits. Keys that caps lock
//   leaves alone or turns into something other than their Shift character
//   (the Italian and Swiss accented keys, French ù) use 1 and 2.
// - Control codes 0x01-0x1A are Ctrl and the key of the letter on the
//   national layout. The others keep the key positions the PC BIOS gives
//   them on every layout (0x1B Ctrl and 1A, 0x1C Ctrl and 2B, ...), and
//   Backspace, Tab and Return type 0x08, 0x09 and 0x0D.
// - 0x15 shows as § in the DOS code page, so a layout with a § key types it
//   with that key.
// - An upper-case accented letter whose key gives something else with Shift
//   (Swiss Ü, È, ...) is typed through the dead key, which works whatever
//   caps lock does on that key.
// - A spacing accent (^ ` ´ ¨ ~) without a key of its own is its dead key
//   followed by the space bar.
// - Where a layout gives a character only with AltGr and Shift together (the
//   Italian { and }), or where drivers disagree on whether the key is a dead
//   key (Spanish ~), the entry stays 0 and the character is typed as Alt and
//   its code.

namespace qdv {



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

namespace character_tables_data {


using Table = std::array<CharEntry, 256>;

inline constexpr CharEntry Entry(int type, uint8_t make, int dead_key = 0) {
  return static_cast<CharEntry>(dead_key << 12 | type << 8 | make);
}
inline constexpr CharEntry Plain(uint8_t make) { return Entry(kPlain, make); }
inline constexpr CharEntry Shift(uint8_t make) { return Entry(kShifted, make); }
inline constexpr CharEntry Ctrl(uint8_t make) { return Entry(kControl, make); }
inline constexpr CharEntry AltGr(uint8_t make) { return Entry(kAltGr, make); }
inline constexpr CharEntry Lower(uint8_t make) { return Entry(kLowerLetter, make); }
inline constexpr CharEntry Upper(uint8_t make) { return Entry(kUpperLetter, make); }

inline constexpr uint8_t kSpaceBar = 0x39;

// Both are ordinary functions: reaching one while a table is built at
// compile time stops the constant evaluation, so the mistake fails the build.
inline void CharacterNotInCodePage850() {}
inline void CharacterListedTwice() {}

inline constexpr uint8_t Cp850(char16_t c) {
  const int byte = UnicodeToCp850(c);
  if (byte < 0) CharacterNotInCodePage850();
  return byte < 0 ? 0 : static_cast<uint8_t>(byte);
}

// One key of a layout: the character (as Unicode) and how it is typed.
struct Row {
  char16_t character;
  CharEntry entry;
};

// Make codes of the keys carrying the letters a..z.
using LetterKeys = std::array<uint8_t, 26>;

// US, UK, Italian, Spanish.
inline constexpr LetterKeys kQwerty = {
    //  a     b     c     d     e     f     g     h     i     j     k     l     m
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    //  n     o     p     q     r     s     t     u     v     w     x     y     z
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// German and Swiss: Y and Z change places.
inline constexpr LetterKeys kQwertz = {
    //  a     b     c     d     e     f     g     h     i     j     k     l     m
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    //  n     o     p     q     r     s     t     u     v     w     x     y     z
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x2C, 0x15};

// French: A and Q, Z and W change places; M sits right of L.
inline constexpr LetterKeys kAzerty = {
    //  a     b     c     d     e     f     g     h     i     j     k     l     m
    0x10, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x27,
    //  n     o     p     q     r     s     t     u     v     w     x     y     z
    0x31, 0x18, 0x19, 0x1E, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x2C, 0x2D, 0x15, 0x11};

// The letters an accent dead key combines with: small letter, capital (0 when
// code page 850 has none) and the base letter typed after the dead key.
struct Accented {
  char16_t small;
  char16_t capital;
  char letter;
};

inline constexpr Accented kGrave[] = {
    {u'à', u'À', 'a'}, {u'è', u'È', 'e'}, {u'ì', u'Ì', 'i'},
    {u'ò', u'Ò', 'o'}, {u'ù', u'Ù', 'u'}};
inline constexpr Accented kAcute[] = {
    {u'á', u'Á', 'a'}, {u'é', u'É', 'e'}, {u'í', u'Í', 'i'},
    {u'ó', u'Ó', 'o'}, {u'ú', u'Ú', 'u'}, {u'ý', u'Ý', 'y'}};
inline constexpr Accented kCircumflex[] = {
    {u'â', u'Â', 'a'}, {u'ê', u'Ê', 'e'}, {u'î', u'Î', 'i'},
    {u'ô', u'Ô', 'o'}, {u'û', u'Û', 'u'}};
inline constexpr Accented kDiaeresis[] = {
    {u'ä', u'Ä', 'a'}, {u'ë', u'Ë', 'e'}, {u'ï', u'Ï', 'i'},
    {u'ö', u'Ö', 'o'}, {u'ü', u'Ü', 'u'}, {u'ÿ', 0, 'y'}};
inline constexpr Accented kTilde[] = {
    {u'ã', u'Ã', 'a'}, {u'ñ', u'Ñ', 'n'}, {u'õ', u'Õ', 'o'}};

// The control codes every layout types alike.
inline constexpr Row kControlKeys[] = {
    {0x00, Ctrl(0x03)},   // Ctrl and 2
    {0x08, Plain(0x0E)},  // Backspace
    {0x09, Plain(0x0F)},  // Tab
    {0x0A, Ctrl(0x1C)},   // Ctrl and Return
    {0x0D, Plain(0x1C)},  // Return
    {0x1B, Ctrl(0x1A)},   // Ctrl and the key right of P
    {0x1C, Ctrl(0x2B)},   // Ctrl and the key left of Return
    {0x1D, Ctrl(0x1B)},   // Ctrl and the key above Return
    {0x1E, Ctrl(0x07)},   // Ctrl and 6
    {0x1F, Ctrl(0x0C)},   // Ctrl and the key right of 0
    {0x7F, Ctrl(0x0E)},   // Ctrl and Backspace
    {' ', Plain(kSpaceBar)},
};

class LayoutBuilder {
 public:
  constexpr explicit LayoutBuilder(const LetterKeys& letters)
      : letters_(letters) {
    for (int i = 0; i < 26; ++i) {
      Set(static_cast<uint8_t>('a' + i), Lower(letters[i]));
      Set(static_cast<uint8_t>('A' + i), Upper(letters[i]));
    }
    // Written out rather than through Keys(), which is not yet defined
    // here for every compiler's constant evaluation.
    for (const Row& row : kControlKeys) Set(Cp850(row.character), row.entry);
  }

  // Keys of the layout; each character may be listed once.
  constexpr LayoutBuilder& Keys(std::initializer_list<Row> rows) {
    for (const Row& row : rows) Set(Cp850(row.character), row.entry);
    return *this;
  }
  template <size_t N>
  constexpr LayoutBuilder& Keys(const Row (&rows)[N]) {
    for (const Row& row : rows) Set(Cp850(row.character), row.entry);
    return *this;
  }

  // Dead key `number`: the accented letters it makes and, after the space
  // bar, the accent itself. Characters with a key of their own (listed
  // before) keep it.
  template <size_t N>
  constexpr LayoutBuilder& DeadKey(int number, const Accented (&letters)[N],
                                   char16_t accent) {
    for (const Accented& a : letters) {
      const uint8_t make = letters_[a.letter - 'a'];
      Fill(Cp850(a.small), Entry(kLowerLetter, make, number));
      if (a.capital != 0) {
        Fill(Cp850(a.capital), Entry(kUpperLetter, make, number));
      }
    }
    Fill(Cp850(accent), Entry(kPlain, kSpaceBar, number));
    return *this;
  }

  // The finished table; Ctrl and a letter key fills the control codes not
  // given otherwise.
  constexpr Table Build() {
    for (int i = 0; i < 26; ++i) {
      Fill(static_cast<uint8_t>(0x01 + i), Ctrl(letters_[i]));
    }
    return table_;
  }

 private:
  constexpr void Set(uint8_t character, CharEntry entry) {
    if (table_[character] != 0) CharacterListedTwice();
    table_[character] = entry;
  }
  constexpr void Fill(uint8_t character, CharEntry entry) {
    if (table_[character] == 0) table_[character] = entry;
  }

  LetterKeys letters_;
  Table table_{};
};

// US: the ASCII characters only.
inline constexpr Table kUSLayout =
    LayoutBuilder(kQwerty)
        .Keys({
            // number row: ` 1 2 ... 0 - = (make 29, 02-0D)
            {'`', Plain(0x29)}, {'~', Shift(0x29)},
            {'1', Plain(0x02)}, {'!', Shift(0x02)},
            {'2', Plain(0x03)}, {'@', Shift(0x03)},
            {'3', Plain(0x04)}, {'#', Shift(0x04)},
            {'4', Plain(0x05)}, {'$', Shift(0x05)},
            {'5', Plain(0x06)}, {'%', Shift(0x06)},
            {'6', Plain(0x07)}, {'^', Shift(0x07)},
            {'7', Plain(0x08)}, {'&', Shift(0x08)},
            {'8', Plain(0x09)}, {'*', Shift(0x09)},
            {'9', Plain(0x0A)}, {'(', Shift(0x0A)},
            {'0', Plain(0x0B)}, {')', Shift(0x0B)},
            {'-', Plain(0x0C)}, {'_', Shift(0x0C)},
            {'=', Plain(0x0D)}, {'+', Shift(0x0D)},
            // top letter row: q w e ... p [ ] (make 10-1B)
            {'[', Plain(0x1A)}, {'{', Shift(0x1A)},
            {']', Plain(0x1B)}, {'}', Shift(0x1B)},
            // home row: a s d ... l ; ' \ (make 1E-28, 2B)
            {';', Plain(0x27)}, {':', Shift(0x27)},
            {'\'', Plain(0x28)}, {'"', Shift(0x28)},
            {'\\', Plain(0x2B)}, {'|', Shift(0x2B)},
            // bottom row: z x c ... m , . / (make 2C-35)
            {',', Plain(0x33)}, {'<', Shift(0x33)},
            {'.', Plain(0x34)}, {'>', Shift(0x34)},
            {'/', Plain(0x35)}, {'?', Shift(0x35)},
        })
        .Build();

// German: ^ on 29 and ´ ` on 0D are dead keys; ä ö ü take caps lock like
// letters.
inline constexpr Table kGRLayout =
    LayoutBuilder(kQwertz)
        .Keys({
            // number row: ^ 1 2 ... 0 ß ´ (make 29, 02-0D)
            {u'°', Shift(0x29)},
            {'1', Plain(0x02)}, {'!', Shift(0x02)},
            {'2', Plain(0x03)}, {'"', Shift(0x03)}, {u'²', AltGr(0x03)},
            {'3', Plain(0x04)}, {u'§', Shift(0x04)}, {u'³', AltGr(0x04)},
            {'4', Plain(0x05)}, {'$', Shift(0x05)},
            {'5', Plain(0x06)}, {'%', Shift(0x06)},
            {'6', Plain(0x07)}, {'&', Shift(0x07)},
            {'7', Plain(0x08)}, {'/', Shift(0x08)}, {'{', AltGr(0x08)},
            {'8', Plain(0x09)}, {'(', Shift(0x09)}, {'[', AltGr(0x09)},
            {'9', Plain(0x0A)}, {')', Shift(0x0A)}, {']', AltGr(0x0A)},
            {'0', Plain(0x0B)}, {'=', Shift(0x0B)}, {'}', AltGr(0x0B)},
            {u'ß', Plain(0x0C)}, {'?', Shift(0x0C)}, {'\\', AltGr(0x0C)},
            // top letter row: q w e r t z ... p ü + (make 10-1B)
            {'@', AltGr(0x10)},
            {u'ü', Lower(0x1A)}, {u'Ü', Upper(0x1A)},
            {'+', Plain(0x1B)}, {'*', Shift(0x1B)}, {'~', AltGr(0x1B)},
            // home row: a s d ... l ö ä # (make 1E-28, 2B)
            {u'ö', Lower(0x27)}, {u'Ö', Upper(0x27)},
            {u'ä', Lower(0x28)}, {u'Ä', Upper(0x28)},
            {'#', Plain(0x2B)}, {'\'', Shift(0x2B)},
            // bottom row: < y x c ... m , . - (make 56, 2C-35)
            {'<', Plain(0x56)}, {'>', Shift(0x56)}, {'|', AltGr(0x56)},
            {u'µ', AltGr(0x32)},
            {',', Plain(0x33)}, {';', Shift(0x33)},
            {'.', Plain(0x34)}, {':', Shift(0x34)},
            {'-', Plain(0x35)}, {'_', Shift(0x35)},
            {0x15, Shift(0x04)},  // §
        })
        .DeadKey(1, kGrave, '`')
        .DeadKey(2, kAcute, u'´')
        .DeadKey(3, kCircumflex, '^')
        .Build();

// French: ^ ¨ on 1A are dead keys. Caps lock shifts the number row 02-0B
// like letter keys (it gives the digits), so those keys are letter entries.
inline constexpr Table kFRLayout =
    LayoutBuilder(kAzerty)
        .Keys({
            // number row: ² & é " ' ( - è _ ç à ) = (make 29, 02-0D)
            {u'²', Plain(0x29)},
            {'&', Lower(0x02)}, {'1', Upper(0x02)},
            {u'é', Lower(0x03)}, {'2', Upper(0x03)}, {'~', AltGr(0x03)},
            {'"', Lower(0x04)}, {'3', Upper(0x04)}, {'#', AltGr(0x04)},
            {'\'', Lower(0x05)}, {'4', Upper(0x05)}, {'{', AltGr(0x05)},
            {'(', Lower(0x06)}, {'5', Upper(0x06)}, {'[', AltGr(0x06)},
            {'-', Lower(0x07)}, {'6', Upper(0x07)}, {'|', AltGr(0x07)},
            {u'è', Lower(0x08)}, {'7', Upper(0x08)}, {'`', AltGr(0x08)},
            {'_', Lower(0x09)}, {'8', Upper(0x09)}, {'\\', AltGr(0x09)},
            {u'ç', Lower(0x0A)}, {'9', Upper(0x0A)}, {'^', AltGr(0x0A)},
            {u'à', Lower(0x0B)}, {'0', Upper(0x0B)}, {'@', AltGr(0x0B)},
            {')', Plain(0x0C)}, {u'°', Shift(0x0C)}, {']', AltGr(0x0C)},
            {'=', Plain(0x0D)}, {'+', Shift(0x0D)}, {'}', AltGr(0x0D)},
            // top letter row: a z e r t y ... p ^ $ (make 10-1B)
            {'$', Plain(0x1B)}, {u'£', Shift(0x1B)}, {u'¤', AltGr(0x1B)},
            // home row: q s d ... l m ù * (make 1E-28, 2B)
            {u'ù', Plain(0x28)}, {'%', Shift(0x28)},
            {'*', Plain(0x2B)}, {u'µ', Shift(0x2B)},
            // bottom row: < w x c v b n , ; : ! (make 56, 2C-35)
            {'<', Plain(0x56)}, {'>', Shift(0x56)},
            {',', Plain(0x32)}, {'?', Shift(0x32)},
            {';', Plain(0x33)}, {'.', Shift(0x33)},
            {':', Plain(0x34)}, {'/', Shift(0x34)},
            {'!', Plain(0x35)}, {u'§', Shift(0x35)},
            {0x15, Shift(0x35)},  // §
        })
        .DeadKey(3, kCircumflex, '^')
        .DeadKey(4, kDiaeresis, u'¨')
        .Build();

// UK: no dead keys.
inline constexpr Table kUKLayout =
    LayoutBuilder(kQwerty)
        .Keys({
            // number row: ` 1 2 ... 0 - = (make 29, 02-0D)
            {'`', Plain(0x29)}, {u'¬', Shift(0x29)}, {u'¦', AltGr(0x29)},
            {'1', Plain(0x02)}, {'!', Shift(0x02)},
            {'2', Plain(0x03)}, {'"', Shift(0x03)},
            {'3', Plain(0x04)}, {u'£', Shift(0x04)},
            {'4', Plain(0x05)}, {'$', Shift(0x05)},
            {'5', Plain(0x06)}, {'%', Shift(0x06)},
            {'6', Plain(0x07)}, {'^', Shift(0x07)},
            {'7', Plain(0x08)}, {'&', Shift(0x08)},
            {'8', Plain(0x09)}, {'*', Shift(0x09)},
            {'9', Plain(0x0A)}, {'(', Shift(0x0A)},
            {'0', Plain(0x0B)}, {')', Shift(0x0B)},
            {'-', Plain(0x0C)}, {'_', Shift(0x0C)},
            {'=', Plain(0x0D)}, {'+', Shift(0x0D)},
            // top letter row: q w e ... p [ ] (make 10-1B)
            {'[', Plain(0x1A)}, {'{', Shift(0x1A)},
            {']', Plain(0x1B)}, {'}', Shift(0x1B)},
            // home row: a s d ... l ; ' # (make 1E-28, 2B)
            {';', Plain(0x27)}, {':', Shift(0x27)},
            {'\'', Plain(0x28)}, {'@', Shift(0x28)},
            {'#', Plain(0x2B)}, {'~', Shift(0x2B)},
            // bottom row: \ z x c ... m , . / (make 56, 2C-35)
            {'\\', Plain(0x56)}, {'|', Shift(0x56)},
            {',', Plain(0x33)}, {'<', Shift(0x33)},
            {'.', Plain(0x34)}, {'>', Shift(0x34)},
            {'/', Plain(0x35)}, {'?', Shift(0x35)},
        })
        .Build();

// Swiss German and Swiss French share every key but the three right of the
// letters (1A, 27, 28). ^ ` ~ on 0D, ´ on AltGr 0C and ¨ on 1B are dead keys.
inline constexpr Row kSwissKeys[] = {
    // number row: § 1 2 ... 0 ' ^ (make 29, 02-0D)
    {u'§', Plain(0x29)}, {u'°', Shift(0x29)},
    {'1', Plain(0x02)}, {'+', Shift(0x02)}, {u'¦', AltGr(0x02)},
    {'2', Plain(0x03)}, {'"', Shift(0x03)}, {'@', AltGr(0x03)},
    {'3', Plain(0x04)}, {'*', Shift(0x04)}, {'#', AltGr(0x04)},
    {'4', Plain(0x05)}, {u'ç', Shift(0x05)},
    {'5', Plain(0x06)}, {'%', Shift(0x06)},
    {'6', Plain(0x07)}, {'&', Shift(0x07)}, {u'¬', AltGr(0x07)},
    {'7', Plain(0x08)}, {'/', Shift(0x08)}, {'|', AltGr(0x08)},
    {'8', Plain(0x09)}, {'(', Shift(0x09)}, {u'¢', AltGr(0x09)},
    {'9', Plain(0x0A)}, {')', Shift(0x0A)},
    {'0', Plain(0x0B)}, {'=', Shift(0x0B)},
    {'\'', Plain(0x0C)}, {'?', Shift(0x0C)},
    // top letter row: q w e r t z ... p, then 1A, and ¨ ! on 1B (make 10-1B)
    {'[', AltGr(0x1A)},
    {'!', Shift(0x1B)}, {']', AltGr(0x1B)},
    // home row: a s d ... l, then 27, 28, and $ £ on 2B (make 1E-28, 2B)
    {'{', AltGr(0x28)},
    {'$', Plain(0x2B)}, {u'£', Shift(0x2B)}, {'}', AltGr(0x2B)},
    // bottom row: < y x c ... m , . - (make 56, 2C-35)
    {'<', Plain(0x56)}, {'>', Shift(0x56)}, {'\\', AltGr(0x56)},
    {',', Plain(0x33)}, {';', Shift(0x33)},
    {'.', Plain(0x34)}, {':', Shift(0x34)},
    {'-', Plain(0x35)}, {'_', Shift(0x35)},
    {0x15, Plain(0x29)},  // §
};

// The two Swiss layouts share every key but the three national letter keys.
// Caps lock on 1A, 27 and 28 gives the capital of the unshifted letter, not
// the Shift character, so these are plain and Shift entries (the capitals
// come through the dead keys).
inline constexpr Table SwissLayout(std::initializer_list<Row> letter_keys) {
  return LayoutBuilder(kQwertz)
      .Keys(kSwissKeys)
      .Keys(letter_keys)
      .DeadKey(1, kGrave, '`')
      .DeadKey(2, kAcute, u'´')
      .DeadKey(3, kCircumflex, '^')
      .DeadKey(4, kDiaeresis, u'¨')
      .DeadKey(5, kTilde, '~')
      .Build();
}

// ü è on 1A, ö é on 27, ä à on 28
inline constexpr Table kSGLayout = SwissLayout({
    {u'ü', Plain(0x1A)}, {u'è', Shift(0x1A)},
    {u'ö', Plain(0x27)}, {u'é', Shift(0x27)},
    {u'ä', Plain(0x28)}, {u'à', Shift(0x28)},
});

// è ü on 1A, é ö on 27, à ä on 28
inline constexpr Table kSFLayout = SwissLayout({
    {u'è', Plain(0x1A)}, {u'ü', Shift(0x1A)},
    {u'é', Plain(0x27)}, {u'ö', Shift(0x27)},
    {u'à', Plain(0x28)}, {u'ä', Shift(0x28)},
});

// Italian: no dead keys; caps lock leaves the accented keys alone. { } need
// AltGr and Shift together, and ` ~ have no key, so they stay 0.
inline constexpr Table kITLayout =
    LayoutBuilder(kQwerty)
        .Keys({
            // number row: \ 1 2 ... 0 ' ì (make 29, 02-0D)
            {'\\', Plain(0x29)}, {'|', Shift(0x29)},
            {'1', Plain(0x02)}, {'!', Shift(0x02)},
            {'2', Plain(0x03)}, {'"', Shift(0x03)},
            {'3', Plain(0x04)}, {u'£', Shift(0x04)},
            {'4', Plain(0x05)}, {'$', Shift(0x05)},
            {'5', Plain(0x06)}, {'%', Shift(0x06)},
            {'6', Plain(0x07)}, {'&', Shift(0x07)},
            {'7', Plain(0x08)}, {'/', Shift(0x08)},
            {'8', Plain(0x09)}, {'(', Shift(0x09)},
            {'9', Plain(0x0A)}, {')', Shift(0x0A)},
            {'0', Plain(0x0B)}, {'=', Shift(0x0B)},
            {'\'', Plain(0x0C)}, {'?', Shift(0x0C)},
            {u'ì', Plain(0x0D)}, {'^', Shift(0x0D)},
            // top letter row: q w e ... p è + (make 10-1B)
            {u'è', Plain(0x1A)}, {u'é', Shift(0x1A)}, {'[', AltGr(0x1A)},
            {'+', Plain(0x1B)}, {'*', Shift(0x1B)}, {']', AltGr(0x1B)},
            // home row: a s d ... l ò à ù (make 1E-28, 2B)
            {u'ò', Plain(0x27)}, {u'ç', Shift(0x27)}, {'@', AltGr(0x27)},
            {u'à', Plain(0x28)}, {u'°', Shift(0x28)}, {'#', AltGr(0x28)},
            {u'ù', Plain(0x2B)}, {u'§', Shift(0x2B)},
            // bottom row: < z x c ... m , . - (make 56, 2C-35)
            {'<', Plain(0x56)}, {'>', Shift(0x56)},
            {',', Plain(0x33)}, {';', Shift(0x33)},
            {'.', Plain(0x34)}, {':', Shift(0x34)},
            {'-', Plain(0x35)}, {'_', Shift(0x35)},
            {0x15, Shift(0x2B)},  // §
        })
        .Build();

// Spanish: ` ^ on 1A and ´ ¨ on 28 are dead keys; ñ and ç take caps lock
// like letters.
inline constexpr Table kSPLayout =
    LayoutBuilder(kQwerty)
        .Keys({
            // number row: º 1 2 ... 0 ' ¡ (make 29, 02-0D)
            {u'º', Plain(0x29)}, {u'ª', Shift(0x29)}, {'\\', AltGr(0x29)},
            {'1', Plain(0x02)}, {'!', Shift(0x02)}, {'|', AltGr(0x02)},
            {'2', Plain(0x03)}, {'"', Shift(0x03)}, {'@', AltGr(0x03)},
            {'3', Plain(0x04)}, {u'·', Shift(0x04)}, {'#', AltGr(0x04)},
            {'4', Plain(0x05)}, {'$', Shift(0x05)},
            {'5', Plain(0x06)}, {'%', Shift(0x06)},
            {'6', Plain(0x07)}, {'&', Shift(0x07)}, {u'¬', AltGr(0x07)},
            {'7', Plain(0x08)}, {'/', Shift(0x08)},
            {'8', Plain(0x09)}, {'(', Shift(0x09)},
            {'9', Plain(0x0A)}, {')', Shift(0x0A)},
            {'0', Plain(0x0B)}, {'=', Shift(0x0B)},
            {'\'', Plain(0x0C)}, {'?', Shift(0x0C)},
            {u'¡', Plain(0x0D)}, {u'¿', Shift(0x0D)},
            // top letter row: q w e ... p ` + (make 10-1B)
            {'[', AltGr(0x1A)},
            {'+', Plain(0x1B)}, {'*', Shift(0x1B)}, {']', AltGr(0x1B)},
            // home row: a s d ... l ñ ´ ç (make 1E-28, 2B)
            {u'ñ', Lower(0x27)}, {u'Ñ', Upper(0x27)},
            {'{', AltGr(0x28)},
            {u'ç', Lower(0x2B)}, {u'Ç', Upper(0x2B)}, {'}', AltGr(0x2B)},
            // bottom row: < z x c ... m , . - (make 56, 2C-35)
            {'<', Plain(0x56)}, {'>', Shift(0x56)},
            {',', Plain(0x33)}, {';', Shift(0x33)},
            {'.', Plain(0x34)}, {':', Shift(0x34)},
            {'-', Plain(0x35)}, {'_', Shift(0x35)},
        })
        .DeadKey(1, kGrave, '`')
        .DeadKey(2, kAcute, u'´')
        .DeadKey(3, kCircumflex, '^')
        .DeadKey(4, kDiaeresis, u'¨')
        .Build();

// Indexed by Language.
inline constexpr const Table* kLayouts[] = {&kUSLayout, &kGRLayout, &kFRLayout,
                                     &kUKLayout, &kSGLayout, &kSFLayout,
                                     &kITLayout, &kSPLayout};
static_assert(std::size(kLayouts) == kLanguageCount);
static_assert(std::tuple_size_v<Table> == 256);

// Dead-key sequences: state type, make codes, 0.
inline constexpr uint8_t kGRGrave[] = {kShifted, 0x0D, 0};
inline constexpr uint8_t kGRAcute[] = {kPlain, 0x0D, 0};
inline constexpr uint8_t kGRCircumflex[] = {kPlain, 0x29, 0};

inline constexpr uint8_t kFRCircumflex[] = {kPlain, 0x1A, 0};
inline constexpr uint8_t kFRDiaeresis[] = {kShifted, 0x1A, 0};

inline constexpr uint8_t kSwissGrave[] = {kShifted, 0x0D, 0};
inline constexpr uint8_t kSwissAcute[] = {kAltGr, 0x0C, 0};
inline constexpr uint8_t kSwissCircumflex[] = {kPlain, 0x0D, 0};
inline constexpr uint8_t kSwissDiaeresis[] = {kPlain, 0x1B, 0};
inline constexpr uint8_t kSwissTilde[] = {kAltGr, 0x0D, 0};

inline constexpr uint8_t kSPGrave[] = {kPlain, 0x1A, 0};
inline constexpr uint8_t kSPAcute[] = {kPlain, 0x28, 0};
inline constexpr uint8_t kSPCircumflex[] = {kShifted, 0x1A, 0};
inline constexpr uint8_t kSPDiaeresis[] = {kShifted, 0x28, 0};

inline constexpr int kDeadKeyCount = 8;  // numbers 0..7, 0 = none

// Indexed by Language, then dead-key number.
inline constexpr const uint8_t* kDeadKeys[kLanguageCount][kDeadKeyCount] = {
    /* US */ {},
    /* GR */ {nullptr, kGRGrave, kGRAcute, kGRCircumflex},
    /* FR */ {nullptr, nullptr, nullptr, kFRCircumflex, kFRDiaeresis},
    /* UK */ {},
    /* SG */ {nullptr, kSwissGrave, kSwissAcute, kSwissCircumflex,
              kSwissDiaeresis, kSwissTilde},
    /* SF */ {nullptr, kSwissGrave, kSwissAcute, kSwissCircumflex,
              kSwissDiaeresis, kSwissTilde},
    /* IT */ {},
    /* SP */ {nullptr, kSPGrave, kSPAcute, kSPCircumflex, kSPDiaeresis},
};

}  // namespace character_tables_data

// The entry of `character` (a code page 437/850 code) on the layout of
// `language`; 0 when the layout has no key for it or the language is unknown.
constexpr CharEntry CharacterEntry(int language, uint8_t character) {
  if (!IsLanguage(static_cast<unsigned>(language))) return 0;
  return (*character_tables_data::kLayouts[language])[character];
}

// Dead-key sequence `number` (1..7) of `language`: a state type byte, then
// make codes, then 0. Returns nullptr when the language has no such sequence.
constexpr const uint8_t* DeadKeySequence(int language, int number) {
  using namespace character_tables_data;
  if (!IsLanguage(static_cast<unsigned>(language))) return nullptr;
  if (number < 0 || number >= kDeadKeyCount) return nullptr;
  return kDeadKeys[language][number];
}

// Make codes of the keypad digits 0..9 ("ROPQKLMGHI"): Ins, End, Down,
// PgDn, Left, 5, Right, Home, Up, PgUp.
inline constexpr uint8_t kKeypadDigitMake[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B,
                                      0x4C, 0x4D, 0x47, 0x48, 0x49};

}  // namespace qdv

#endif  // QDV_COMMON_CHARACTER_TABLES_H_
