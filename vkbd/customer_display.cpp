#include "vkbd/customer_display.h"

namespace vkbd {
namespace {

constexpr uint8_t kEndOfSequence = 0x00;
constexpr uint8_t kClear = 0x01;
constexpr uint8_t kHomeRow1 = 0xC0;
constexpr uint8_t kHomeRow2 = 0xC1;
constexpr uint8_t kSetControl = 0xC8;
constexpr uint8_t kSetAddress = 0xC9;

}  // namespace

void CustomerDisplay::PowerOn() {
  state_ = State::kText;
  control_ = kPowerOnControl;
  Clear();
}

void CustomerDisplay::Clear() {
  for (auto& row : cells_) row.fill(' ');
  cursor_ = 0;
}

void CustomerDisplay::Show(uint8_t ch) {
  cells_[cursor_ / kColumns][cursor_ % kColumns] = static_cast<char>(ch);
  cursor_ = (cursor_ + 1) % (kRows * kColumns);
}

bool CustomerDisplay::Feed(uint8_t b) {
  switch (state_) {
    case State::kControlArgument:
      control_ = b;
      state_ = State::kText;
      return true;
    case State::kAddressArgument:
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

std::string_view CustomerDisplay::Row(int row) const {
  if (row < 0 || row >= kRows) return {};
  return std::string_view(cells_[row].data(), kColumns);
}

}  // namespace vkbd
