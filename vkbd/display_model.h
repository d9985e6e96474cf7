// The virtual keyboard's model of the customer display behind it: two rows
// of character cells driven by display sequences, each the display prefix
// EC, some bytes, 0x00.
//
// Inside a sequence 0x01 clears the display, 0xC0 and 0xC1 put the cursor at
// the start of row 1 or 2, 0xC8 c sets the control byte (0x08 + 4 display
// on + 2 cursor on + 1 blink on), 0xC9 a sets the cursor address (0x80 +
// column for row 1, 0x40 + column for row 2; bit 6 picks the row, bits 5-0
// the column), and any other byte is a character shown at the cursor, which
// then advances. Each row has 64 cells, the whole address range of a row;
// how many of them a real panel shows is the panel's business. The cursor
// moves from the last cell of row 1 to the first of row 2, and from the last
// of row 2 back to the first of row 1.
//
// Promises: every byte leaves a defined state; nothing is written outside
// the cells. Plain value type; no threads.
#ifndef QDV_VKBD_DISPLAY_MODEL_H_
#define QDV_VKBD_DISPLAY_MODEL_H_

#include <stdint.h>

#include <array>
#include <string_view>

#include "common/calling_convention.h"

namespace vkbd {

class QDV_EXPORT DisplayModel {
 public:
  static constexpr int kRows = 2;
  static constexpr int kColumns = 64;
  static constexpr uint8_t kPowerOnControl = 0x0C;  // on, no cursor, no blink

  DisplayModel() { PowerOn(); }

  void PowerOn();
  // The prefix EC was seen: a new sequence starts (an unfinished one ends).
  void BeginSequence() { state_ = State::kText; }
  // One byte after the prefix. Returns false once the sequence has ended
  // (the byte was its closing 0x00).
  bool Feed(uint8_t b);

  std::string_view Row(int row) const;  // all kColumns cells, empty if no row
  int cursor_row() const { return cursor_ / kColumns; }
  int cursor_column() const { return cursor_ % kColumns; }
  uint8_t control() const { return control_; }
  bool display_on() const { return control_ & 0x04; }
  bool cursor_on() const { return control_ & 0x02; }
  bool blink_on() const { return control_ & 0x01; }

 private:
  enum class State { kText, kControlArgument, kAddressArgument };

  void Clear();
  void Show(uint8_t ch);

  State state_ = State::kText;
  std::array<std::array<char, kColumns>, kRows> cells_;
  int cursor_ = 0;  // row * kColumns + column
  uint8_t control_ = kPowerOnControl;
};

}  // namespace vkbd

#endif  // QDV_VKBD_DISPLAY_MODEL_H_
