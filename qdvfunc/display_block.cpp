#include "qdvfunc/display_block.h"

#include "common/keyboard_commands.h"

namespace qdvfunc {

DisplayBlock FindDisplayBlock(const uint8_t* screen, const uint8_t* shadow,
                              int columns, int32_t block_size) {
  DisplayBlock block;
  for (int c = 0; c < columns; ++c) {
    if (screen[c] != shadow[c]) {
      block.column = c;
      break;
    }
  }
  if (block.column < 0) return block;

  const int c = block.column;
  int n = block_size < 0 ? 0 : block_size;
  if (n > columns - c) n = columns - c;
  auto unchanged = [&](int i) { return screen[i] == shadow[i]; };
  while (n > 0) {
    const int last = c + n - 1;
    if (unchanged(last) || (n > 2 && unchanged(last - 1))) {
      --n;
    } else {
      break;
    }
  }
  block.length = n;
  return block;
}

size_t CursorBytes(int row, int column, uint8_t out[2]) {
  if (row < 0 || row > 1) return 0;
  if (column == 0) {
    out[0] = row == 0 ? qdv::keyboard::kDisplayHomeRow1
                      : qdv::keyboard::kDisplayHomeRow2;
    return 1;
  }
  out[0] = qdv::keyboard::kDisplayCursorAddress;
  out[1] = static_cast<uint8_t>((row == 0 ? 0x80 : 0x40) + column);
  return 2;
}

}  // namespace qdvfunc
