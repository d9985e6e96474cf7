#include "platform/scancode_keys.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

TEST(ScancodeKeysTest, LetterRowsFollowTheUsLayout) {
  struct Row {
    uint8_t first;
    const char* keys;
  };
  const Row kRows[] = {{0x02, "1234567890"},
                       {0x10, "QWERTYUIOP"},
                       {0x1E, "ASDFGHJKL"},
                       {0x2C, "ZXCVBNM"}};
  for (const Row& row : kRows) {
    std::string got;
    for (size_t i = 0; row.keys[i] != '\0'; ++i) {
      got += static_cast<char>(
          VirtualKeyOfScancode(static_cast<uint8_t>(row.first + i), false, false));
    }
    EXPECT_EQ(row.keys, got);
  }
}

TEST(ScancodeKeysTest, MapsScancodesToVirtualKeys) {
  struct Case {
    uint8_t scancode;
    bool extended;
    bool num_lock;
    uint8_t vk;
  };
  const Case kCases[] = {
      {0x9E, false, false, 'A'},  // a break code names the same key
      {0x1C, false, false, kVkReturn},
      {0x1C, true, false, kVkReturn},  // keypad Enter
      {0x1D, false, false, kVkControl},
      {0x1D, true, false, kVkControl},
      {0x38, true, false, kVkMenu},
      {0x2A, false, false, kVkShift},
      {0x36, false, false, kVkShift},
      {0x3A, false, false, kVkCapital},
      {0x45, false, false, kVkNumLock},
      {0x46, false, false, kVkScroll},
      {0x46, true, false, kVkCancel},  // Ctrl+Break
      {0x3B, false, false, kVkF1},
      {0x44, false, false, kVkF10},
      {0x57, false, false, 0x7A},  // F11
      {0x35, true, false, 0x6F},   // keypad /
      {0x37, false, false, 0x6A},  // keypad *
      {0x4B, false, false, kVkLeft},
      {0x4B, false, true, 0x64},  // keypad 4
      {0x4B, true, true, kVkLeft},  // the arrow key ignores Num Lock
      {0x52, false, true, kVkNumpad0},
      {0x53, false, true, kVkDecimal},
      {0x53, false, false, kVkDelete},
      {0x53, true, false, kVkDelete},
      {0x4C, false, false, kVkClear},
      {0x5B, true, false, 0x5B},  // left Windows key
      {0x62, false, false, 0xFB},  // first data frame key
      {0x67, false, false, 0x7F},  // last data frame key (F16)
      {0x55, false, false, 0},
      {0x1E, true, false, 0},
      {0x2A, true, false, 0},  // fake Shift
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.vk, VirtualKeyOfScancode(c.scancode, c.extended, c.num_lock))
        << std::hex << int{c.scancode} << " extended " << c.extended
        << " num lock " << c.num_lock;
  }
}

TEST(ScancodeKeysTest, UsCharacters) {
  struct Case {
    uint8_t vk;
    bool shift;
    bool caps;
    char expected;
  };
  const Case kCases[] = {
      {'A', false, false, 'a'}, {'A', true, false, 'A'},
      {'A', false, true, 'A'},  {'A', true, true, 'a'},
      {'1', false, false, '1'}, {'1', true, false, '!'},
      {'1', false, true, '1'},  // Caps Lock leaves digits alone
      {'0', true, false, ')'},  {0xBD, true, false, '_'},
      {0xBB, false, false, '='}, {0xDE, true, false, '"'},
      {0xC0, true, false, '~'}, {0xDC, false, false, '\\'},
      {0xBF, true, false, '?'}, {0xBC, false, true, ','},
      {kVkSpace, true, false, ' '}, {kVkReturn, false, false, '\r'},
      {kVkBack, false, false, '\b'}, {kVkTab, false, false, '\t'},
      {kVkEscape, false, false, 0x1B}, {0x67, false, false, '7'},
      {kVkNumpad0, true, false, '0'}, {kVkDecimal, false, false, '.'},
      {0x6A, false, false, '*'}, {0x6F, false, false, '/'},
      {kVkLeft, false, false, 0}, {kVkShift, false, false, 0},
      {kVkF1, false, false, 0}, {kVkCapital, false, false, 0},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.expected, UsCharacter(c.vk, c.shift, c.caps))
        << std::hex << int{c.vk} << " shift " << c.shift << " caps " << c.caps;
  }
}

}  // namespace
}  // namespace platform
