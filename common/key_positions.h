// The keys of each keyboard type: how a key's name in a keytable source
// (A01, H16, M1H, ...) becomes its key code, the index of its entry in the
// keytable, and back. The compiler reads key lines by it, and the keytable
// dump names the keys of an image by it, so both speak of the same key.
//
// A key name is three characters: a row letter A-H and a two-digit column
// (the column is the number of the leading digits of the last two
// characters, so A07, A7H and A7T all name column 7), or one of the 14 named
// codes of the card reader, barcode, function card and key lock frames.
// Key codes 0-127 are key positions, 128-141 the named codes, and 158-189
// the positions 128-159 of the two large keyboard types (VG34, VG37) moved up
// past the named codes.
//
// Constant data and pure functions; nothing here fails (an unknown name
// gives -1, an unknown code the empty name).
#ifndef QDV_COMMON_KEY_POSITIONS_H_
#define QDV_COMMON_KEY_POSITIONS_H_

#include <stddef.h>

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "common/keytable_format.h"

namespace qdv {

// ---- Keyboard types ----------------------------------------------------

// The names of the TYPE statement, indexed by keyboard type number (the
// first byte of configuration block 1).
inline constexpr std::array<std::string_view, 13> kKeyboardTypeNames = {
    "V8",  "VB22", "VPX",  "VDKA", "V93",  "V60", "VC22",
    "VEKA", "V27", "VFKO", "V17",  "VG34", "VG37"};
inline constexpr int kKeyboardTypeCount =
    static_cast<int>(kKeyboardTypeNames.size());
// VG34 and VG37 have more keys than the standard key table holds.
inline constexpr int kFirstLargeKeyboardType = 11;

constexpr bool IsLargeKeyboardType(int type) {
  return type >= kFirstLargeKeyboardType && type < kKeyboardTypeCount;
}

// ---- Named codes -------------------------------------------------------

inline constexpr std::array<std::string_view, 14> kNamedKeyCodes = {
    "M1H", "M1T", "M2H", "M2T", "M3H", "M3T", "BCH",
    "BCT", "FIH", "FIT", "FRH", "FRT", "KLH", "KLT"};
inline constexpr int kFirstNamedKeyCode = 128;
inline constexpr int kLastNamedKeyCode = kLastStandardKeyCode;
static_assert(kFirstNamedKeyCode + kNamedKeyCodes.size() - 1 ==
              kLastNamedKeyCode);
// Large-layout positions from 128 on are moved up by this much.
inline constexpr int kLargeKeyCodeShift =
    kFirstLargeKeyCode - kFirstNamedKeyCode;

// The key code of a named code (M1H ... KLT), or -1.
constexpr int NamedKeyCode(std::string_view word) {
  for (size_t i = 0; i < kNamedKeyCodes.size(); ++i) {
    if (word == kNamedKeyCodes[i]) return kFirstNamedKeyCode + static_cast<int>(i);
  }
  return -1;
}

// ---- Key positions -----------------------------------------------------

namespace key_positions {

// Keyboards laid out as a plain matrix: key code = stride * row + column - 1.
struct MatrixLayout {
  int last_row;     // 0 = A
  int last_column;  // 1-based
  int stride;       // 0: the type is laid out otherwise
};
inline constexpr std::array<MatrixLayout, kKeyboardTypeCount> kMatrix = {{
    {6, 12, 16},  // 0 V8
    {7, 16, 16},  // 1 VB22
    {0, 0, 0},    // 2 VPX: position table
    {0, 0, 0},    // 3 VDKA: position table
    {6, 17, 17},  // 4 V93
    {4, 16, 16},  // 5 V60
    {7, 16, 16},  // 6 VC22
    {0, 0, 0},    // 7 VEKA: position table
    {6, 5, 16},   // 8 V27
    {0, 0, 0},    // 9 VFKO: position table
    {6, 5, 16},   // 10 V17
    {0, 0, 0},    // 11 VG34: large layout
    {0, 0, 0},    // 12 VG37: large layout
}};

// The position tables number the keys row by row; each run gives a row, its
// first and last column and the code of its first key. Rows or columns not
// listed have no key.
struct PositionRun {
  int row;
  int first_column;
  int last_column;
  int first_code;
};
// VPX: the main block (codes 0-76), then the right block (77-124).
inline constexpr std::array<PositionRun, 12> kVpxPositions = {{
    {0, 1, 5, 0},     {1, 1, 14, 5},    {2, 1, 14, 19},   {3, 1, 14, 33},
    {4, 1, 15, 47},   {5, 1, 15, 62},   {0, 6, 13, 77},   {1, 15, 22, 85},
    {2, 15, 22, 93},  {3, 15, 22, 101}, {4, 16, 23, 109}, {5, 16, 23, 117},
}};
// VDKA, VEKA and VFKO: codes 0-114.
inline constexpr std::array<PositionRun, 8> kVdkaPositions = {{
    {0, 1, 6, 0},   {1, 1, 15, 6},  {2, 1, 15, 21}, {3, 1, 15, 36},
    {4, 1, 16, 51}, {5, 1, 16, 67}, {6, 1, 16, 83}, {7, 1, 16, 99},
}};
// The large types: rows A-G as a matrix of this many columns, then row H of
// 13 keys.
inline constexpr int kVg34Columns = 20;
inline constexpr int kVg37Columns = 21;
inline constexpr int kLargeLastRowKeys = 13;
// The last column any keyboard type has (VPX row E and F).
inline constexpr int kMaxColumn = 23;

constexpr int PositionCode(std::span<const PositionRun> runs, int row,
                           int column) {
  for (const PositionRun& run : runs) {
    if (run.row == row && column >= run.first_column &&
        column <= run.last_column) {
      return run.first_code + column - run.first_column;
    }
  }
  return -1;
}

constexpr int LargeCode(int row, int column, int columns) {
  int code = -1;
  if (row <= 6 && column >= 1 && column <= columns) {
    code = columns * row + column - 1;
  } else if (row == 7 && column >= 1 && column <= kLargeLastRowKeys) {
    code = columns * 7 + column - 1;
  }
  if (code >= kFirstNamedKeyCode) code += kLargeKeyCodeShift;
  return code;
}

constexpr int MatrixCode(int row, int column, int type) {
  if (type < 0 || type >= kKeyboardTypeCount) return -1;
  const MatrixLayout& m = kMatrix[type];
  if (m.stride == 0 || row > m.last_row || column < 1 ||
      column > m.last_column) {
    return -1;
  }
  return m.stride * row + column - 1;
}

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace key_positions

// The key code of the position at `row` (0 = A) and `column` (1-based) on
// keyboard `type`, or -1 where that type has no key.
constexpr int PositionKeyCode(int row, int column, int type) {
  using namespace key_positions;
  switch (type) {
    case 2:
      return PositionCode(kVpxPositions, row, column);
    case 3:
    case 7:
    case 9:
      return PositionCode(kVdkaPositions, row, column);
    case 11:
      return LargeCode(row, column, kVg34Columns);
    case 12:
      return LargeCode(row, column, kVg37Columns);
    default:
      return MatrixCode(row, column, type);
  }
}

// The key code of a three-character key name on keyboard `type`, or -1 (no
// such key). A position is tried before the named codes, so A1H is a
// position and M1H a named code.
constexpr int KeyCodeOf(std::string_view name, int type) {
  if (name.size() != 3) return -1;
  int column = 0;
  for (size_t i = 1; i < 3 && key_positions::IsDigit(name[i]); ++i) {
    column = column * 10 + (name[i] - '0');
  }
  const char row = name[0];
  int code = -1;
  if (row >= 'A' && row <= 'H') code = PositionKeyCode(row - 'A', column, type);
  return code >= 0 ? code : NamedKeyCode(name);
}

// The name of key code `code` on keyboard `type` as a source writes it
// ("A01", "M1H"); empty when no key name gives that code.
inline std::string KeyNameOf(int code, int type) {
  if (code >= kFirstNamedKeyCode && code <= kLastNamedKeyCode) {
    return std::string(kNamedKeyCodes[code - kFirstNamedKeyCode]);
  }
  for (int row = 0; row < 8; ++row) {
    for (int column = 1; column <= key_positions::kMaxColumn; ++column) {
      if (PositionKeyCode(row, column, type) != code) continue;
      return {static_cast<char>('A' + row), static_cast<char>('0' + column / 10),
              static_cast<char>('0' + column % 10)};
    }
  }
  return {};
}

}  // namespace qdv

#endif  // QDV_COMMON_KEY_POSITIONS_H_
