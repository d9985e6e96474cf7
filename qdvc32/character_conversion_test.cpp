/*
 * Checks ConvertCharacters against a table of texts, comparing both the result and the bytes as
 * spaced hex. NameOf labels a case in the test's name as well as in failure messages.
 */
#include "qdvc32/character_conversion.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "qdvc32/test_util.h"

namespace qdvc32 {
namespace {

// The bytes are compared for failing texts too, because what was converted before the failure
// stays in the output: x{NOPE} fails and leaves 78.
struct Case {
  const char* text;
  bool ok;
  const char* bytes;
};

std::string NameOf(const Case& c) { return testing::CaseName(c.text); }
void PrintTo(const Case& c, std::ostream* os) { *os << NameOf(c); }

class CharacterConversionTest : public ::testing::TestWithParam<Case> {};

TEST_P(CharacterConversionTest, KeepsCharacterCodes) {
  const Case& c = GetParam();
  std::string out;
  EXPECT_EQ(ConvertCharacters(c.text, &out), c.ok) << c.text;
  EXPECT_EQ(testing::Hex(out), c.bytes) << c.text;
}

// Names match in either case, and a name such as ESC takes no plus sign; SHIFT and CTRL need one,
// followed by a single character.
INSTANTIATE_TEST_SUITE_P(
    Texts, CharacterConversionTest,
    ::testing::Values(
        Case{"Ab1", true, "41 62 31"},
        Case{"{CTRL+c}", true, "03"},
        Case{"{shift+a}", true, "41"},
        Case{"{SHIFT+ab}", false, ""},
        Case{"{SHIFT+}", false, ""},
        Case{"{SHIFT}", false, ""},
        Case{"{}", false, ""},
        Case{"x{NOPE}", false, "78"},
        Case{"{{}\\{\\\\", true, "7B 7D 7B 5C"},
        Case{"{BS}{Backspace}{ESC}{TAB}{HT}{RETURN}{ENTER}{CR}{LINEFEED}{LF}{DEL}", true,
             "08 08 1B 09 09 0D 0D 0D 0A 0A 7F"},
        Case{"{ESC+TAB}", false, ""},
        Case{"{CTRL+@}a", true, "61"}),  // a zero is never stored
    [](const ::testing::TestParamInfo<Case>& info) { return NameOf(info.param); });

}  // namespace
}  // namespace qdvc32
