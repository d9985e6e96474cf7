#include "cli/utf8_cp850.h"

#include <gtest/gtest.h>

namespace qdv {
namespace {

TEST(ScanEncodingTest, TellsAsciiUtf8AndCodePageText) {
  struct Case {
    const char* text;
    TextEncoding encoding;
    int line;
  };
  const Case kCases[] = {
      {"", TextEncoding::kAscii, 0},
      {"TYPE VB22\nA01 \"a\"\n", TextEncoding::kAscii, 0},
      {"TYPE VB22\nLANG GR\nA01 \"\xC3\xA4\"\nA02 \"\xC3\xB6\"", TextEncoding::kUtf8, 3},
      {"\xEF\xBB\xBFTYPE VB22\n", TextEncoding::kUtf8, 1},  // byte order mark
      {"A01 \"a\"\nA02 \"\x84\"\n", TextEncoding::kNotUtf8, 2},  // code page 850 ä
      {"\xC3\xA4\n\xC3", TextEncoding::kNotUtf8, 2},   // cut at the end
      {"\xC0\xAF", TextEncoding::kNotUtf8, 1},         // overlong '/'
      {"\xED\xA0\x80", TextEncoding::kNotUtf8, 1},     // surrogate
      {"\xF4\x90\x80\x80", TextEncoding::kNotUtf8, 1},  // above U+10FFFF
  };
  for (const Case& c : kCases) {
    const EncodingScan scan = ScanEncoding(c.text);
    EXPECT_EQ(c.encoding, scan.encoding) << c.text;
    EXPECT_EQ(c.line, scan.line) << c.text;
  }
}

TEST(Utf8ToCp850Test, ConvertsAndKeepsLineEnds) {
  std::string out;
  std::vector<ConversionProblem> problems;
  ASSERT_TRUE(Utf8ToCp850("\xEF\xBB\xBFLANG GR\r\nA01 \"\xC3\xA4\xC3\x9F\"\n"
                          "A02 \"\xE2\x94\x80\"",
                          &out, &problems));
  EXPECT_EQ("LANG GR\r\nA01 \"\x84\xE1\"\nA02 \"\xC4\"", out);
  EXPECT_TRUE(problems.empty());
}

TEST(Utf8ToCp850Test, ListsEachLineWithoutACodePageFormOnce) {
  std::string out;
  std::vector<ConversionProblem> problems;
  EXPECT_FALSE(Utf8ToCp850("A01 \"a\"\nA02 \"\xE2\x82\xAC\xE2\x82\xAC\"\n"
                           "A03 \"\xC3\xA4\"\nA04 \"\xFF\"\n",
                           &out, &problems));
  ASSERT_EQ(2u, problems.size());
  EXPECT_EQ(2, problems[0].line);
  EXPECT_EQ(0x20ACu, problems[0].code_point);  // the euro sign
  EXPECT_EQ(4, problems[1].line);
  EXPECT_EQ(0u, problems[1].code_point);       // not UTF-8
  EXPECT_EQ("A01 \"a\"\nA02 \"\"\nA03 \"\x84\"\nA04 \"\"\n", out);
}

TEST(Cp850ToUtf8Test, ShowsCodePageBytesAsTheirCharacters) {
  EXPECT_EQ("A01 \"\xC3\xA4\xE2\x96\x91\xC2\xA0\"", Cp850ToUtf8("A01 \"\x84\xB0\xFF\""));
}

}  // namespace
}  // namespace qdv
