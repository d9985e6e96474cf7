// Key codes: how the first word of a key line (A01, H16, M1H, ...) becomes
// the index of the key's entry in the keytable, for each keyboard type.
//
// Key codes 0..127 are key positions, 128..141 the named codes (card reader,
// barcode, function card and key lock frames), 158..189 the positions 128..159
// of the two large keyboard types (11 and 12) moved up by 30.
#ifndef QDV_QDVC32_KEY_CODES_H_
#define QDV_QDVC32_KEY_CODES_H_

#include <string_view>

namespace qdvc32 {

constexpr int kKeyCodeCount = 190;
constexpr int kFirstNamedCode = 128;
constexpr int kLastNamedCode = 141;
constexpr int kLargeShift = 30;      // large-layout positions from 128 up
constexpr int kKeyboardTypeCount = 13;
constexpr int kLargeTypeFirst = 11;  // VG34 and VG37 use the large layout

// The key code of a three-character first word for `keyboard_type`, or -1
// ("unknown keycode"). Sets *large_layout for the keyboard types 11 and 12
// whether or not the position exists.
int KeyCodeOf(std::string_view first_word, int keyboard_type,
              bool* large_layout);

// The key code of a named code (M1H ... KLT), or -1.
int NamedKeyCode(std::string_view word);

// The name of key code `code` on `keyboard_type` as a source would write it
// ("A01", "M1H"); empty when no first word gives that code.
std::string_view KeyNameOf(int code, int keyboard_type, char buffer[4]);

}  // namespace qdvc32

#endif  // QDV_QDVC32_KEY_CODES_H_
