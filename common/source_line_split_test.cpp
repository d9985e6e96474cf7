#include "common/source_line_split.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace qdv {
namespace {

// The lines of `text` as the compiler counts them, each shown as its text
// and "|" where it had a line end.
std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  for (;;) {
    const SourceLineSplit line = SplitSourceLine(text);
    if (line.has_line()) {
      lines.push_back(std::string(text.substr(0, line.text)) + (line.line_end ? "|" : ""));
    }
    text.remove_prefix(line.consumed);
    if (line.end_of_file) return lines;
  }
}

struct Case {
  const char* name;
  std::string text;
  std::vector<std::string> lines;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class SourceLineSplitTest : public ::testing::TestWithParam<Case> {};

TEST_P(SourceLineSplitTest, EndsTheLinesAsTheCompilerCountsThem) {
  EXPECT_EQ(Lines(GetParam().text), GetParam().lines);
}

const std::string k199(199, 'x');

INSTANTIATE_TEST_SUITE_P(
    Texts, SourceLineSplitTest,
    ::testing::Values(
        Case{"Empty", "", {}},
        Case{"LastLineWithoutEnd", "A\nB", {"A|", "B"}},
        Case{"EmptyLinesCount", "\n\n", {"|", "|"}},
        Case{"CrLfIsOneEnd", "A\r\nB\r\n", {"A|", "B|"}},
        Case{"LoneCrIsText", "A\rB\n\r", {"A\rB|", "\r"}},
        Case{"FullPieceKeepsItsEnd", k199 + "\r\nz", {k199 + "|", "z"}},
        Case{"LongLineInPieces", k199 + "yy\n", {k199, "yy|"}},
        Case{"EndMarkAfterTheLastLine", "A\n\x1A", {"A|"}},
        Case{"EndMarkEndsTheLastLine", "A\nB\x1A\r\n", {"A|", "B"}},
        Case{"NothingAfterTheEndMarkIsRead", "A\x1A\nFOO\n", {"A"}},
        Case{"EndMarkFirst", "\x1A" "A\n", {}},
        Case{"EndMarkAfterAFullPiece", k199 + "\x1A", {k199}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The reader hands the rule a window of the file; the window it needs is
// enough to end any line the way the whole file would.
TEST(SourceLineSplit, TheLookaheadDecidesLikeTheWholeInput) {
  const std::string text = k199 + "\r\n" + "A\r" + std::string(300, 'y') + "\n";
  std::string_view rest = text;
  while (!rest.empty()) {
    const SourceLineSplit whole = SplitSourceLine(rest);
    const SourceLineSplit window = SplitSourceLine(rest.substr(0, kSourceLineLookahead));
    EXPECT_EQ(window.consumed, whole.consumed);
    EXPECT_EQ(window.line_end, whole.line_end);
    rest.remove_prefix(whole.consumed);
  }
}

}  // namespace
}  // namespace qdv
