/*
 * Checks the number reader and the list item reader directly on a TextCursor, without a compile
 * session. The number cases read one text until it is used up, so they also pin down how much each
 * call consumes.
 */
#include "qdvc32/item_reader.h"

#include <gtest/gtest.h>

#include "qdvc32/test_util.h"

#include <ostream>
#include <string>
#include <vector>

namespace qdvc32 {
namespace {

// Keeps the messages in memory so that a test can count them.
class CollectErrors : public Diagnostics {
 public:
  void Error(std::string_view message) override { messages.emplace_back(message); }
  std::vector<std::string> messages;
};

struct NumberCase {
  const char* text;
  bool hex_base;
  std::vector<int32_t> values;  // read until the text is used up
  int errors;
};

std::string NameOf(const NumberCase& c) {
  return testing::CaseName(c.text) + (c.hex_base ? "_base_hex" : "_base_decimal");
}
void PrintTo(const NumberCase& c, std::ostream* os) { *os << NameOf(c); }

class NumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberTest, ReadsTheValues) {
  const NumberCase& c = GetParam();
  TextCursor cursor{std::string(c.text)};
  CollectErrors errors;
  std::vector<int32_t> values;
  // The cap of 10 ends the loop should a read fail to move the cursor.
  while (!cursor.AtEnd() && values.size() < 10) {
    values.push_back(ReadNumber(cursor, c.hex_base, errors));
  }
  EXPECT_EQ(values, c.values) << c.text;
  EXPECT_EQ(static_cast<int>(errors.messages.size()), c.errors) << c.text;
}

// An empty item counts only at the start of a read: ",7" gives -1 and 7, but "50,,80" gives two
// values, since the first read takes both commas.
INSTANTIATE_TEST_SUITE_P(
    Numbers, NumberTest,
    ::testing::Values(
        NumberCase{"12", false, {12}, 0},
        NumberCase{"1F", false, {-1}, 1},
        NumberCase{"1FH", false, {31}, 0},
        NumberCase{"12", true, {18}, 0},
        NumberCase{"12Z", true, {12}, 0},
        NumberCase{"1FZ", true, {-1}, 1},
        NumberCase{"100H", false, {-1}, 0},
        NumberCase{"50,,80", false, {50, 80}, 0},
        NumberCase{",7", false, {-1, 7}, 0},
        NumberCase{"99999999999999999999", false, {2147483647}, 0},
        NumberCase{"2147483647,2147483648", false, {2147483647, 2147483647}, 0},
        NumberCase{"0FH,FF", true, {15, 255}, 0}),
    [](const ::testing::TestParamInfo<NumberCase>& info) { return NameOf(info.param); });

// "9600" contains "96", index 2. The empty third item and the used-up text both give kEmptyItem,
// while XYZ is not exactly X and gives kNoMatch.
TEST(ListItem, ExactAndContainedMatches) {
  TextCursor cursor{std::string("9600,E,,XYZ")};
  EXPECT_EQ(ReadListItem(cursor, {"38", "19", "96"}, Match::kContains), 2);
  EXPECT_EQ(ReadListItem(cursor, {"N", "E"}, Match::kExact), 1);
  EXPECT_EQ(ReadListItem(cursor, {"N", "E"}, Match::kExact), kEmptyItem);
  EXPECT_EQ(ReadListItem(cursor, {"X", "Y"}, Match::kExact), kNoMatch);
  EXPECT_TRUE(cursor.AtEnd());
  EXPECT_EQ(ReadListItem(cursor, {"X"}, Match::kExact), kEmptyItem);
}

}  // namespace
}  // namespace qdvc32
