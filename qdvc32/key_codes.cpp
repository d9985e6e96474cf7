#include "qdvc32/key_codes.h"

#include <array>

namespace qdvc32 {
namespace {

constexpr std::array<const char*, 14> kNamedCodes = {
    "M1H", "M1T", "M2H", "M2T", "M3H", "M3T", "BCH",
    "BCT", "FIH", "FIT", "FRH", "FRT", "KLH", "KLT"};
static_assert(kFirstNamedCode + kNamedCodes.size() - 1 == kLastNamedCode);

// Keyboards laid out as a plain matrix: key code = stride * row + column - 1.
struct MatrixLayout {
  int last_row;     // 0 = A
  int last_column;  // 1-based
  int stride;
};

// Per keyboard type; stride 0 marks the types laid out otherwise.
constexpr std::array<MatrixLayout, kKeyboardTypeCount> kMatrix = {{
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

// Type 2: the main block (codes 0-76), then the right block (77-124).
constexpr PositionRun kPositionsFirst[] = {
    {0, 1, 5, 0},     {1, 1, 14, 5},    {2, 1, 14, 19},  {3, 1, 14, 33},
    {4, 1, 15, 47},   {5, 1, 15, 62},   {0, 6, 13, 77},  {1, 15, 22, 85},
    {2, 15, 22, 93},  {3, 15, 22, 101}, {4, 16, 23, 109}, {5, 16, 23, 117},
};
// Types 3, 7 and 9: codes 0-114.
constexpr PositionRun kPositionsSecond[] = {
    {0, 1, 6, 0},   {1, 1, 15, 6},  {2, 1, 15, 21}, {3, 1, 15, 36},
    {4, 1, 16, 51}, {5, 1, 16, 67}, {6, 1, 16, 83}, {7, 1, 16, 99},
};

template <size_t N>
int PositionCode(const PositionRun (&runs)[N], int row, int column) {
  for (const PositionRun& run : runs) {
    if (run.row == row && column >= run.first_column &&
        column <= run.last_column) {
      return run.first_code + column - run.first_column;
    }
  }
  return -1;
}

// The large types: rows A-G as a matrix, row H of 13 keys after them; codes
// from 128 on move up by 30 to leave room for the named codes.
int LargeCode(int row, int column, int columns) {
  int code = -1;
  if (row <= 6 && column >= 1 && column <= columns) {
    code = columns * row + column - 1;
  } else if (row == 7 && column >= 1 && column <= 13) {
    code = columns * 7 + column - 1;
  }
  if (code >= 128) code += kLargeShift;
  return code;
}

int PositionKeyCode(int row, int column, int type, bool* large_layout) {
  switch (type) {
    case 2:
      return PositionCode(kPositionsFirst, row, column);
    case 3:
    case 7:
    case 9:
      return PositionCode(kPositionsSecond, row, column);
    case 11:
      *large_layout = true;
      return LargeCode(row, column, 20);
    case 12:
      *large_layout = true;
      return LargeCode(row, column, 21);
    default:
      break;
  }
  if (type < 0 || type >= kKeyboardTypeCount) return -1;
  const MatrixLayout& m = kMatrix[type];
  if (m.stride == 0 || row > m.last_row || column < 1 ||
      column > m.last_column) {
    return -1;
  }
  return m.stride * row + column - 1;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int NamedKeyCode(std::string_view word) {
  for (size_t i = 0; i < kNamedCodes.size(); ++i) {
    if (word == kNamedCodes[i]) return kFirstNamedCode + static_cast<int>(i);
  }
  return -1;
}

int KeyCodeOf(std::string_view first_word, int keyboard_type,
              bool* large_layout) {
  if (first_word.size() != 3) return -1;
  // The column is the decimal number of the leading digits of the last two
  // characters, so A07, A7H and A7T all name column 7.
  int column = 0;
  for (size_t i = 1; i < 3 && IsDigit(first_word[i]); ++i) {
    column = column * 10 + (first_word[i] - '0');
  }
  const char r = first_word[0];
  int code = -1;
  if (r >= 'A' && r <= 'H') {
    code = PositionKeyCode(r - 'A', column, keyboard_type, large_layout);
  } else if (keyboard_type >= kLargeTypeFirst &&
             keyboard_type < kKeyboardTypeCount) {
    *large_layout = true;
  }
  if (code < 0) code = NamedKeyCode(first_word);
  return code;
}

std::string_view KeyNameOf(int code, int keyboard_type, char buffer[4]) {
  if (code >= kFirstNamedCode && code <= kLastNamedCode) {
    return kNamedCodes[code - kFirstNamedCode];
  }
  bool large = false;
  for (char row = 'A'; row <= 'H'; ++row) {
    for (int column = 1; column <= 23; ++column) {
      buffer[0] = row;
      buffer[1] = static_cast<char>('0' + column / 10);
      buffer[2] = static_cast<char>('0' + column % 10);
      buffer[3] = '\0';
      if (KeyCodeOf(std::string_view(buffer, 3), keyboard_type, &large) ==
          code) {
        return std::string_view(buffer, 3);
      }
    }
  }
  return {};
}

}  // namespace qdvc32
