#include "platform/native/controller_translation.h"

#include <array>

namespace platform {
namespace {

// For each set-1 code 0x00-0x7F, the set-2 code the controller translates
// into it. The table is a permutation of 0x00-0x7F, so its inverse is the
// translation itself. F7 is the one key whose set-2 code (0x83) lies above
// the table; the controller maps that byte on its own.
constexpr std::array<uint8_t, 128> kSet2OfSet1 = {
    0x00, 0x76, 0x16, 0x1E, 0x26, 0x25, 0x2E, 0x36,  // 00
    0x3D, 0x3E, 0x46, 0x45, 0x4E, 0x55, 0x66, 0x0D,  // 08
    0x15, 0x1D, 0x24, 0x2D, 0x2C, 0x35, 0x3C, 0x43,  // 10
    0x44, 0x4D, 0x54, 0x5B, 0x5A, 0x14, 0x1C, 0x1B,  // 18
    0x23, 0x2B, 0x34, 0x33, 0x3B, 0x42, 0x4B, 0x4C,  // 20
    0x52, 0x0E, 0x12, 0x5D, 0x1A, 0x22, 0x21, 0x2A,  // 28
    0x32, 0x31, 0x3A, 0x41, 0x49, 0x4A, 0x59, 0x7C,  // 30
    0x11, 0x29, 0x58, 0x05, 0x06, 0x04, 0x0C, 0x03,  // 38
    0x0B, 0x02, 0x0A, 0x01, 0x09, 0x77, 0x7E, 0x6C,  // 40
    0x75, 0x7D, 0x7B, 0x6B, 0x73, 0x74, 0x79, 0x69,  // 48
    0x72, 0x7A, 0x70, 0x71, 0x7F, 0x60, 0x61, 0x78,  // 50
    0x07, 0x0F, 0x17, 0x1F, 0x27, 0x2F, 0x37, 0x3F,  // 58
    0x47, 0x4F, 0x56, 0x5E, 0x08, 0x10, 0x18, 0x20,  // 60
    0x28, 0x30, 0x38, 0x40, 0x48, 0x50, 0x57, 0x6F,  // 68
    0x13, 0x19, 0x39, 0x51, 0x53, 0x5C, 0x5F, 0x62,  // 70
    0x63, 0x64, 0x65, 0x67, 0x68, 0x6A, 0x6D, 0x6E,  // 78
};
static_assert(kSet2OfSet1.size() == 128);

constexpr std::array<uint8_t, 128> Inverse(
    const std::array<uint8_t, 128>& table) {
  std::array<uint8_t, 128> inverse{};
  std::array<bool, 128> seen{};
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i] >= 0x80 || seen[table[i]]) throw "not a permutation";
    seen[table[i]] = true;
    inverse[table[i]] = static_cast<uint8_t>(i);
  }
  return inverse;
}

constexpr std::array<uint8_t, 128> kSet1OfSet2 = Inverse(kSet2OfSet1);

constexpr uint8_t kBreakPrefix = 0xF0;
constexpr uint8_t kF7Set2 = 0x83;
constexpr uint8_t kF7Set1 = 0x41;
constexpr uint8_t kExtendedPrefix = 0xE0;
constexpr uint8_t kPausePrefix = 0xE1;

}  // namespace

bool Set2ToSet1::Translate(uint8_t set2, uint8_t* set1) {
  if (set2 == kBreakPrefix) {
    break_pending_ = true;
    return false;
  }
  const uint8_t break_bit = break_pending_ ? 0x80 : 0x00;
  break_pending_ = false;
  if (set2 < 0x80) {
    *set1 = kSet1OfSet2[set2] | break_bit;
  } else if (set2 == kF7Set2) {
    *set1 = kF7Set1 | break_bit;
  } else {
    *set1 = set2;  // prefixes and answers pass as they are
  }
  return true;
}

void Set1ToSet2(std::span<const uint8_t> set1, std::vector<uint8_t>* set2) {
  for (uint8_t byte : set1) {
    if (byte == kExtendedPrefix || byte == kPausePrefix) {
      set2->push_back(byte);
      continue;
    }
    if (byte & 0x80) set2->push_back(kBreakPrefix);
    const uint8_t make = byte & 0x7F;
    set2->push_back(make == kF7Set1 ? kF7Set2 : kSet2OfSet1[make]);
  }
}

}  // namespace platform
