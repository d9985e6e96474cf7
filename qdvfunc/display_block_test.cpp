#include "qdvfunc/display_block.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace qdvfunc {
namespace {

struct BlockCase {
  const char* name;
  std::string screen;
  std::string shadow;
  int columns;
  int32_t block_size;
  int column;
  int length;
};

void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }

// Rows are written as text; '.' marks a place where screen and shadow agree.
class DisplayBlockTest : public ::testing::TestWithParam<BlockCase> {};

TEST_P(DisplayBlockTest, FindsAndShortensTheBlock) {
  const BlockCase& c = GetParam();
  ASSERT_EQ(c.screen.size(), c.shadow.size());
  const DisplayBlock block = FindDisplayBlock(
      reinterpret_cast<const uint8_t*>(c.screen.data()),
      reinterpret_cast<const uint8_t*>(c.shadow.data()), c.columns,
      c.block_size);
  EXPECT_EQ(c.column, block.column);
  EXPECT_EQ(c.length, block.length);
}

const std::string kBlank(50, ' ');
std::string With(std::string row, int at, const std::string& text) {
  row.replace(at, text.size(), text);
  return row;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DisplayBlockTest,
    ::testing::Values(
        BlockCase{"Unchanged", kBlank, kBlank, 24, 7, -1, 0},
        BlockCase{"TailDropped", With(kBlank, 2, "AB"), kBlank, 24, 7, 2, 2},
        BlockCase{"LongChangeCutToBlockSize", With(kBlank, 0, "ABCDEFGHIJ"),
                  kBlank, 24, 7, 0, 7},
        BlockCase{"CutAtRowEnd", With(kBlank, 20, "WXYZ"), kBlank, 24, 7, 20,
                  4},
        // A changed last character behind an unchanged one waits for a
        // later block while the block is longer than two.
        BlockCase{"GapOfOne", With(kBlank, 0, "A B"), kBlank, 24, 7, 0, 1},
        BlockCase{"PairThenGap", With(kBlank, 0, "AB D"), kBlank, 24, 7, 0, 2},
        BlockCase{"RunThenGap", With(kBlank, 0, "ABC E"), kBlank, 24, 7, 0, 3},
        BlockCase{"ChangePastColumnsIgnored", With(kBlank, 30, "A"), kBlank,
                  24, 7, -1, 0},
        BlockCase{"ZeroBlockSize", With(kBlank, 3, "A"), kBlank, 24, 0, 3, 0},
        BlockCase{"NegativeBlockSize", With(kBlank, 3, "A"), kBlank, 24, -5, 3,
                  0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CursorBytesTest, PositionsOnTheTwoAddressedRows) {
  struct Case {
    int row, column;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {0, 0, {0xC0}},        {1, 0, {0xC1}},       {0, 2, {0xC9, 0x82}},
      {1, 5, {0xC9, 0x45}},  {0, 49, {0xC9, 0xB1}}, {2, 3, {}},
      {6, 0, {}},
  };
  for (const Case& c : cases) {
    uint8_t out[2] = {};
    const size_t n = CursorBytes(c.row, c.column, out);
    EXPECT_EQ(c.bytes, std::vector<uint8_t>(out, out + n))
        << "row " << c.row << " column " << c.column;
  }
}

}  // namespace
}  // namespace qdvfunc
