/*
 * Turns display sequence bytes into a two-row character grid through a small state machine. Feed
 * either consumes the byte as the argument of the preceding command, runs it as a command, or
 * shows it at the cursor. The cursor is a single cell index, which keeps wrapping and addressing
 * simple.
 */
#include "vkbd/display_model.h"

#include "common/keyboard_commands.h"

namespace vkbd {
namespace {

namespace commands = qdv::keyboard;
constexpr uint8_t kEndOfSequence = commands::kDisplayEnd;
constexpr uint8_t kClear = commands::kDisplayClear;
constexpr uint8_t kHomeRow1 = commands::kDisplayHomeRow1;
constexpr uint8_t kHomeRow2 = commands::kDisplayHomeRow2;
constexpr uint8_t kSetControl = commands::kDisplayControl;
constexpr uint8_t kSetAddress = commands::kDisplayCursorAddress;

}  // namespace

void DisplayModel::PowerOn() {
  state_ = State::kText;
  control_ = kPowerOnControl;
  Clear();
}

void DisplayModel::Clear() {
  for (auto& row : cells_) row.fill(' ');
  cursor_ = 0;
}

void DisplayModel::Show(uint8_t ch) {
  cells_[cursor_ / kColumns][cursor_ % kColumns] = static_cast<char>(ch);
  cursor_ = (cursor_ + 1) % (kRows * kColumns);
}

bool DisplayModel::Feed(uint8_t b) {
  switch (state_) {
    // Arguments are taken before the command switch, so a 0x00 here is a value and does not end
    // the sequence.
    case State::kControlArgument:
      control_ = b;
      state_ = State::kText;
      return true;
    case State::kAddressArgument:
      // Bit 7 is ignored: 0x45 gives 64 + 5 = 69, row 1 column 5 counted from 0. The largest
      // result, 127, is still a cell.
      cursor_ = ((b >> 6) & 1) * kColumns + (b & 0x3F);
      state_ = State::kText;
      return true;
    case State::kText:
      break;
  }
  switch (b) {
    case kEndOfSequence:
      return false;
    case kClear:
      Clear();
      break;
    case kHomeRow1:
      cursor_ = 0;
      break;
    case kHomeRow2:
      cursor_ = kColumns;
      break;
    case kSetControl:
      state_ = State::kControlArgument;
      break;
    case kSetAddress:
      state_ = State::kAddressArgument;
      break;
    default:
      Show(b);
      break;
  }
  return true;
}

std::string_view DisplayModel::Row(int row) const {
  if (row < 0 || row >= kRows) return {};
  return std::string_view(cells_[row].data(), kColumns);
}

}  // namespace vkbd
