// The key names a value expression may use inside braces ({F1}, {SHIFT+a},
// {POSKEY012}): for each name the keyboard state it asks for and the bytes
// it sends.
//
// The row order carries meaning: rows 0-9 are the modifier names, rows 10-19
// hold exactly their make strings in the same order, rows below 30 are
// modifier rows, row 9 (E0SHIFT) and row 157 (EMPTY) are treated specially by
// the scancode conversion.
#ifndef QDV_QDVC32_KEY_NAMES_H_
#define QDV_QDVC32_KEY_NAMES_H_

#include <cstdint>
#include <string_view>

namespace qdvc32 {

struct KeyName {
  std::string_view name;
  uint8_t state_type;  // 0: none
  uint8_t length;      // number of bytes used
  uint8_t bytes[12];
};

constexpr int kKeyNameCount = 295;
extern const KeyName kKeyNames[kKeyNameCount];

// Rows with a meaning of their own.
constexpr int kFirstModifierRow = 0;
constexpr int kLastModifierRow = 9;
constexpr int kMakeRowOffset = 10;  // row + 10 is the modifier's make string
constexpr int kE0ShiftRow = 9;
constexpr int kNormalRow = 30;      // first row that is not a modifier row
constexpr int kPauseRow = 106;
constexpr int kBreakRow = 107;
constexpr int kEmptyRow = 157;

// The row whose name equals `upper_name` exactly (first match in row order),
// or -1.
int FindKeyName(std::string_view upper_name);

}  // namespace qdvc32

#endif  // QDV_QDVC32_KEY_NAMES_H_
