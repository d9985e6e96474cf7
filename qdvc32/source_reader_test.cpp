#include "qdvc32/source_reader.h"

#include <gtest/gtest.h>

#include "qdvc32/test_util.h"

namespace qdvc32 {
namespace {

struct Case {
  std::string raw;
  const char* first_word;
  std::string rest;
};

class NormaliseTest : public ::testing::TestWithParam<Case> {};

TEST_P(NormaliseTest, SplitsFirstWordAndRest) {
  const Case& c = GetParam();
  SourceLine line;
  NormaliseLine(c.raw, &line);
  EXPECT_EQ(line.first_word, c.first_word) << c.raw;
  EXPECT_EQ(line.rest, c.rest) << c.raw;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, NormaliseTest,
    ::testing::Values(
        Case{"TYPE:VB22\n", "TYPE", ":VB22"},
        Case{"TYPE VB22\n", "TYPE", "VB22"},
        Case{"TYPE : VB22\n", "TYPE", ":VB22"},
        Case{"type vb22\n", "TYPE", "VB22"},
        Case{"  \t# a01 \"Hello World\" ! comment\n", "A01", "\"Hello World\""},
        Case{"A01 \"a!b\" x ! y\n", "A01", "\"a!b\"X"},
        Case{"A01 \"a\\\"b c\"d\n", "A01", "\"a\\\"b c\"D"},
        Case{"A01 \"open text\n", "A01", "\"open text\n"},  // the line end belongs to it
        Case{"A01 \"open text", "A01", "\"open text"},
        Case{"! only a comment\n", "", ""},
        Case{"\n", "", ""},
        Case{"=A01\n", "", "=A01"},
        Case{std::string("A01 \"a\0b\"\n", 11), "A01", "\"a"},  // a NUL ends the text
        Case{"\xC4\xD6 x\n", "", "\xC4\xD6X"}));  // bytes above 0x7F stay as they are

TEST(SourceReader, CrLfIsOneLineEndAndLongLinesComeInPieces) {
  testing::ScratchFolder folder;
  const auto path = folder / "s.qdf";
  testing::WriteFile(path, "A01 \"a\"\r\nB\rC\r\n" + std::string(199, 'x') + "\r\n" +
                               std::string(250, 'y') + "\nlast");
  SourceReader reader;
  ASSERT_TRUE(reader.Open(path.string()));
  SourceLine line;
  std::vector<std::string> raws;
  while (reader.ReadLine(&line)) raws.push_back(line.raw);
  ASSERT_EQ(raws.size(), 6u);
  EXPECT_EQ(raws[0], "A01 \"a\"\n");
  EXPECT_EQ(raws[1], "B\rC\n");  // a lone CR is text
  EXPECT_EQ(raws[2], std::string(199, 'x') + "\n");
  EXPECT_EQ(raws[3], std::string(199, 'y'));
  EXPECT_EQ(raws[4], std::string(51, 'y') + "\n");
  EXPECT_EQ(raws[5], "last");
  EXPECT_FALSE(reader.ReadLine(&line));
  EXPECT_TRUE(line.raw.empty());
}

TEST(SourceReader, MissingFileDoesNotOpen) {
  SourceReader reader;
  EXPECT_FALSE(reader.Open("/nonexistent/keys.qdf"));
  SourceLine line;
  EXPECT_FALSE(reader.ReadLine(&line));
}

}  // namespace
}  // namespace qdvc32
