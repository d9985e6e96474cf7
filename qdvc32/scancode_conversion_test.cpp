#include "qdvc32/scancode_conversion.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>

#include "qdvc32/assignment_list.h"
#include "qdvc32/test_util.h"

namespace qdvc32 {
namespace {

using testing::Hex;

struct Case {
  const char* text;
  uint8_t start;       // starting modifier state (layer bits)
  uint8_t attributes;
  const char* bytes;   // expected, hexadecimal
};

// The text, then the layer bits held at the start and the attributes where
// they are not 0: "hash1_held20".
std::string NameOf(const Case& c) {
  char suffix[32] = "";
  if (c.start != 0 || c.attributes != 0) {
    std::snprintf(suffix, sizeof suffix, "_held%02X_attributes%02X", c.start, c.attributes);
  }
  return testing::CaseName(c.text) + suffix;
}
void PrintTo(const Case& c, std::ostream* os) { *os << NameOf(c); }

class ScancodeConversionTest : public ::testing::TestWithParam<Case> {};

TEST_P(ScancodeConversionTest, ProducesTheKeyboardBytes) {
  const Case& c = GetParam();
  std::string out;
  ASSERT_TRUE(ConvertScancodes(c.text, c.start, c.attributes, ConversionSettings{}, &out))
      << c.text;
  EXPECT_EQ(Hex(out), c.bytes) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    UsLayout, ScancodeConversionTest,
    ::testing::Values(
        Case{"a", 0, 0, "1E 9E"},
        Case{"A", 0, 0, "2A 1E 9E AA"},
        Case{"{SHIFT+a}", 0, 0, "2A 1E 9E AA"},
        Case{"{F1}", 0, 0, "3B BB"},
        Case{"{FS1}", 0, 0, "2A 3B BB AA"},
        Case{"{SHIFT}a", 0, kAttrM, "2A 1E"},
        Case{"\x82", 0, 0, "38 4F CF 51 D1 52 D2 B8"},  // é: Alt 1 3 0
        Case{"{ALT065}", 0, 0, "38 52 D2 4D CD 4C CC B8"},
        Case{"{EMPTY}", 0, 0, ""},
        // Empty even when a held modifier would be pressed again at the end.
        Case{"a{EMPTY}", kLayerS, 0, ""},
        Case{"a", kLayerS, 0, "AA 1E 9E 2A"},  // Shift released for the letter
        Case{"{CTRL+SYS}", 0, 0, "1D 54 9D"},
        // Cursor keys as the macro rows convert them.
        Case{"{Left}", 0, kAttrM, "E0 4B"},
        Case{"{E0Shift+Left}", kLayerNL, kAttrM, "E0 2A E0 4B"},
        Case{"{\\xE0}{\\x4B}{\\xE0}{\\xAA}", kLayerNL | kLayerK, kAttrM, "E0 4B E0 AA"},
        // Pause becomes Break while Ctrl is held; make-only keeps the makes.
        Case{"{CTRL+PAUSE}", 0, 0, "1D E0 46 E0 C6 9D"},
        Case{"{PAUSE}", 0, kAttrM, "E1 1D 45"},
        // Escapes at the top level type the character; a backslash before
        // anything else is a character of its own.
        Case{"\\{", 0, 0, "2A 1A 9A AA"},
        Case{"\\x", 0, 0, "2B AB 2D AD"},
        Case{"}+", 0, 0, "2A 1B 9B 0D 8D AA"},
        // "++" inside braces types the plus sign with Shift still held.
        Case{"{SHIFT++}", 0, 0, "2A 0D 8D AA"},
        // A raw byte escape needs two digits; one digit is swallowed.
        Case{"{\\x4}", 0, 0, ""},
        // Nested braces restore each level.
        Case{"{SHIFT+{CTRL+a}b}", 0, 0, "2A 1D 1E 9E 9D 30 B0 AA"},
        // Keypad digits with num lock off need Shift, with it on they do not.
        Case{"{#1}", 0, 0, "2A 4F CF AA"},
        Case{"{#1}", kLayerNL, 0, "4F CF"},
        // Caps lock switched on for a state type 9 name and back off.
        Case{"{CAPS}", 0, 0, "3A BA"},
        Case{"{RESET}", 0, 0, "1D 38 53 D3 B8 9D"}),
    [](const ::testing::TestParamInfo<Case>& info) { return NameOf(info.param); });

TEST(ScancodeConversion, UnknownNameFailsKeepingWhatWasProduced) {
  std::string out;
  EXPECT_FALSE(ConvertScancodes("a{NOSUCHKEY}", 0, 0, ConversionSettings{}, &out));
  EXPECT_EQ(Hex(out), "1E 9E");
  EXPECT_FALSE(ConvertScancodes("{ALT12X}", 0, 0, ConversionSettings{}, &out));
  EXPECT_FALSE(ConvertScancodes("{\\q}", 0, 0, ConversionSettings{}, &out));
  EXPECT_FALSE(ConvertScancodes("{ABCDEFGHIJKLMNOPQRST}", 0, 0, ConversionSettings{}, &out));
}

TEST(ScancodeConversion, FailureRestoresHeldModifiers) {
  std::string out;
  EXPECT_FALSE(ConvertScancodes("{SHIFT+NOSUCHKEY}", 0, 0, ConversionSettings{}, &out));
  EXPECT_EQ(Hex(out), "2A AA");
}

TEST(ScancodeConversion, BackslashAtTheEndInsideBracesClosesThem) {
  std::string out;
  EXPECT_TRUE(ConvertScancodes("{SHIFT+\\", 0, 0, ConversionSettings{}, &out));
  EXPECT_EQ(Hex(out), "2A AA");  // restored, but no cleanup of the pair
}

TEST(ScancodeConversion, OutputIsCutAt240Bytes) {
  std::string out;
  EXPECT_TRUE(ConvertScancodes(std::string(200, 'a'), 0, 0, ConversionSettings{}, &out));
  EXPECT_EQ(out.size(), kMaxConverted);
}

TEST(ScancodeConversion, NationalLayoutsUseTheirOwnKeys) {
  std::string out;
  // German: z sits where the US y is, and @ is AltGr and Q.
  ASSERT_TRUE(ConvertScancodes("z@", 0, 0, ConversionSettings{1, false}, &out));
  EXPECT_EQ(Hex(out), "15 95 E0 38 10 90 E0 B8");
  // French ä: the diaeresis dead key (Shift and 1A) then a.
  ASSERT_TRUE(ConvertScancodes("\x84", 0, 0, ConversionSettings{2, false}, &out));
  EXPECT_EQ(Hex(out), "2A 1A 9A AA 10 90");
}

TEST(ScancodeConversion, ShiftLockModeReleasesTheLockWithShift) {
  std::string out;
  // With the lock on (layer CL) an upper-case letter needs nothing more.
  ASSERT_TRUE(ConvertScancodes("A", kLayerCL, 0, ConversionSettings{0, true}, &out));
  EXPECT_EQ(Hex(out), "1E 9E");
  // A lower-case letter releases the shift lock by pressing Shift.
  ASSERT_TRUE(ConvertScancodes("a", kLayerCL, 0, ConversionSettings{0, true}, &out));
  EXPECT_EQ(Hex(out), "1E 9E");
}

}  // namespace
}  // namespace qdvc32
