// What one refresh tick of the customer display sends for one row: the
// block of changed characters (where it starts and how long it is) and the
// cursor bytes that put the display's cursor there.
//
// Pure functions; any thread.
#ifndef QDV_QDVFUNC_DISPLAY_BLOCK_H_
#define QDV_QDVFUNC_DISPLAY_BLOCK_H_

#include <stddef.h>
#include <stdint.h>

namespace qdvfunc {

struct DisplayBlock {
  int column = -1;  // first changed column; -1: the row is unchanged
  int length = 0;   // characters to send from |column|
};

// Compares columns 0..columns-1 of a row of the screen (what is to be shown)
// with the shadow (what was sent). The block starts at the first change and
// is at most |block_size| long, cut at the row's end; then it is shortened
// from its end: an unchanged last character is dropped, and so is a changed
// one whose neighbour before it is unchanged while the block is longer than
// two (it goes out with a later block). The block's first character is
// always a change, so a block of a changed row is never empty unless
// |block_size| is below 1.
DisplayBlock FindDisplayBlock(const uint8_t* screen, const uint8_t* shadow,
                              int columns, int32_t block_size);

// The bytes that move the cursor to |column| of row |row| (0-based): C0 or
// C1 for the first column of row 0 or 1, else C9 and the address (0x80 +
// column on row 0, 0x40 + column on row 1). The display addresses two rows
// only: rows from 2 on get none. Returns how many bytes went into |out|.
size_t CursorBytes(int row, int column, uint8_t out[2]);

}  // namespace qdvfunc

#endif  // QDV_QDVFUNC_DISPLAY_BLOCK_H_
