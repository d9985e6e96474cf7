/*
 * Checks how raw source text becomes normalised lines and how reading stops. The table cases hand
 * one raw line each to NormaliseLine, with no file involved. The reader tests write bytes to a
 * scratch folder or attach a custom stream, then call ReadLine until it returns false. That result
 * covers both the end of the file and a read error, so failed() has to tell them apart.
 */
#include "qdvc32/source_reader.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <ostream>
#include <string>
#include <vector>

#include "qdvc32/test_util.h"

namespace qdvc32 {
namespace {

struct Case {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits or
  // underscores.
  const char* name;
  // A std::string rather than a C string, so that a case can carry a NUL byte by giving its
  // length.
  std::string raw;
  const char* first_word;
  std::string rest;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class NormaliseTest : public ::testing::TestWithParam<Case> {};

TEST_P(NormaliseTest, SplitsFirstWordAndRest) {
  const Case& c = GetParam();
  SourceLine line;
  NormaliseLine(c.raw, &line);
  EXPECT_EQ(line.first_word, c.first_word) << c.raw;
  EXPECT_EQ(line.rest, c.rest) << c.raw;
}

// In EscapedQuote the backslash carries the quote after it along, so the text closes only at the
// third quote and the d behind it is upper-cased.
INSTANTIATE_TEST_SUITE_P(
    Lines, NormaliseTest,
    ::testing::Values(
        Case{"ColonAfterTheWord", "TYPE:VB22\n", "TYPE", ":VB22"},
        Case{"BlankAfterTheWord", "TYPE VB22\n", "TYPE", "VB22"},
        Case{"BlanksAroundTheColon", "TYPE : VB22\n", "TYPE", ":VB22"},
        Case{"LowerCase", "type vb22\n", "TYPE", "VB22"},
        Case{"LeadingBlanksAndHash", "  \t# a01 \"Hello World\" ! comment\n", "A01", "\"Hello World\""},
        Case{"CommentOutsideQuotes", "A01 \"a!b\" x ! y\n", "A01", "\"a!b\"X"},
        Case{"EscapedQuote", "A01 \"a\\\"b c\"d\n", "A01", "\"a\\\"b c\"D"},
        Case{"OpenQuoteKeepsTheLineEnd", "A01 \"open text\n", "A01", "\"open text\n"},  // the line end belongs to it
        Case{"OpenQuoteOnTheLastLine", "A01 \"open text", "A01", "\"open text"},
        Case{"CommentLine", "! only a comment\n", "", ""},
        Case{"EmptyLine", "\n", "", ""},
        Case{"SignFirst", "=A01\n", "", "=A01"},
        Case{"NulEndsTheText", std::string("A01 \"a\0b\"\n", 11), "A01", "\"a"},  // a NUL ends the text
        Case{"BytesAbove7F", "\xC4\xD6 x\n", "", "\xC4\xD6X"}),  // bytes above 0x7F stay as they are
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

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
  // The 250 characters split as 199 + 51; the first piece has no '\n' because no line end was
  // reached there.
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

TEST(SourceReader, EndOfFileMarkEndsTheFile) {
  testing::ScratchFolder folder;
  const auto path = folder / "s.qdf";
  testing::WriteFile(path, "A01\r\nB02\x1A\r\nC03\n");
  SourceReader reader;
  ASSERT_TRUE(reader.Open(path.string()));
  SourceLine line;
  std::vector<std::string> raws;
  while (reader.ReadLine(&line)) raws.push_back(line.raw);
  EXPECT_EQ(raws, (std::vector<std::string>{"A01\n", "B02"}));
  EXPECT_FALSE(reader.failed());
}

TEST(SourceReader, OnlyARegularFileIsASource) {
  testing::ScratchFolder folder;
  SourceReader reader;
  // A folder can be opened read-only, so it is the file type check after open() that refuses it.
  EXPECT_FALSE(reader.Open(folder.path().string()));
  EXPECT_FALSE(reader.Open("/dev/null"));
}

// A stream that gives source lines up to `good_bytes` and then fails, as a
// disk or a network file system does in the middle of a file.
struct FailingSource {
  size_t good_bytes;
  size_t given = 0;
};

ssize_t ReadFailingSource(void* cookie, char* buffer, size_t size) {
  FailingSource& source = *static_cast<FailingSource*>(cookie);
  if (source.given >= source.good_bytes) {
    // Returning -1 makes stdio set the stream's error flag; returning 0 would look like a normal
    // end of file.
    errno = EIO;
    return -1;
  }
  const size_t n = std::min(size, source.good_bytes - source.given);
  // The position counts from the start of the stream, so lines stay 8 bytes long however stdio
  // sizes its requests.
  for (size_t i = 0; i < n; ++i) buffer[i] = (source.given + i) % 8 == 7 ? '\n' : 'x';
  source.given += n;
  return static_cast<ssize_t>(n);
}

TEST(SourceReader, ReadErrorIsNoEndOfFile) {
  // More than one buffer's worth comes through before the error.
  FailingSource source{100'000};
  cookie_io_functions_t functions{};
  functions.read = ReadFailingSource;
  std::FILE* file = fopencookie(&source, "r", functions);
  ASSERT_NE(file, nullptr);
  SourceReader reader;
  reader.Attach(file);
  SourceLine line;
  size_t lines = 0;
  while (reader.ReadLine(&line)) ++lines;
  EXPECT_TRUE(reader.failed());
  // The first fill holds 65536 / 8 = 8192 lines. The refill near its end meets the error, and
  // lines still buffered then are not returned.
  EXPECT_GT(lines, 8000u);  // most of the first buffer's lines
  EXPECT_LT(lines, 100'000u / 8);
  EXPECT_FALSE(reader.ReadLine(&line));
  EXPECT_TRUE(line.raw.empty());
}

}  // namespace
}  // namespace qdvc32
