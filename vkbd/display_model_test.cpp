#include "vkbd/display_model.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace vkbd {
namespace {

class DisplayModelTest : public ::testing::Test {
 protected:
  // One sequence: the bytes after EC, up to and with the closing 00.
  void Sequence(std::initializer_list<uint8_t> bytes) {
    display_.BeginSequence();
    for (uint8_t b : bytes) ended_ = !display_.Feed(b);
  }
  std::string Text(int row, int from, int count) {
    return std::string(display_.Row(row).substr(from, count));
  }

  DisplayModel display_;
  bool ended_ = false;
};

TEST_F(DisplayModelTest, CursorAddressThenText) {
  // What the host sends for text AB at row 1, column 3.
  Sequence({0xC9, 0x82, 0x41, 0x42, 0x00});
  EXPECT_TRUE(ended_);
  EXPECT_EQ(Text(0, 0, 5), "  AB ");
  EXPECT_EQ(display_.cursor_row(), 0);
  EXPECT_EQ(display_.cursor_column(), 4);

  Sequence({0xC9, 0x45, 'x', 0x00});  // row 2, column 5
  EXPECT_EQ(Text(1, 5, 1), "x");
  Sequence({0xC1, 'y', 0xC0, 'z', 0x00});
  EXPECT_EQ(Text(1, 0, 1), "y");
  EXPECT_EQ(Text(0, 0, 1), "z");
}

TEST_F(DisplayModelTest, ClearAndControlByte) {
  Sequence({'H', 'i', 0x00});
  Sequence({0x01, 0x00});
  EXPECT_EQ(Text(0, 0, 2), "  ");
  EXPECT_EQ(display_.cursor_column(), 0);

  Sequence({0xC8, 0x08, 0x00});  // DISPLAYOFF with the default settings
  EXPECT_EQ(display_.control(), 0x08);
  EXPECT_FALSE(display_.display_on());
  Sequence({0xC8, 0x0F, 0x00});
  EXPECT_TRUE(display_.display_on());
  EXPECT_TRUE(display_.cursor_on());
  EXPECT_TRUE(display_.blink_on());
}

TEST_F(DisplayModelTest, CursorWrapsThroughBothRowsAndStaysInside) {
  Sequence({0xC9, 0xBF, 'a', 'b', 0x00});  // last cell of row 1
  EXPECT_EQ(Text(0, 63, 1), "a");
  EXPECT_EQ(Text(1, 0, 1), "b");
  Sequence({0xC9, 0x7F, 'c', 'd', 0x00});  // last cell of row 2
  EXPECT_EQ(Text(1, 63, 1), "c");
  EXPECT_EQ(Text(0, 0, 1), "d");
  EXPECT_TRUE(display_.Row(2).empty());
  EXPECT_TRUE(display_.Row(-1).empty());
}

}  // namespace
}  // namespace vkbd
