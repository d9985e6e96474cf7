#include "qdvc32/key_assignment.h"

#include <gtest/gtest.h>

#include <ostream>

#include "qdvc32/session_harness.h"

namespace qdvc32 {
namespace {

using testing::Hex;
using testing::SessionHarness;
using Messages = std::vector<std::string>;
constexpr int kHotkey0 = qdv::kHotkey0Offset;
constexpr int kHotkey1 = qdv::kHotkey1Offset;

struct Expected {
  int value;
  int mask;
  int attributes;
  const char* bytes;
};

void ExpectList(SessionHarness& h, int code, const std::vector<Expected>& expected) {
  const auto& list = h.List(code);
  ASSERT_EQ(list.size(), expected.size());
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].record.value, expected[i].value) << "entry " << i;
    EXPECT_EQ(list[i].record.mask, expected[i].mask) << "entry " << i;
    EXPECT_EQ(list[i].record.attributes, expected[i].attributes) << "entry " << i;
    EXPECT_EQ(Hex(list[i].bytes), expected[i].bytes) << "entry " << i;
  }
}

// One key line on a fresh session: the assignment of A01 and the messages.
struct LineCase {
  const char* line;
  std::vector<Expected> list;
  Messages errors;
};

std::string NameOf(const LineCase& c) { return testing::CaseName(c.line); }
void PrintTo(const LineCase& c, std::ostream* os) { *os << NameOf(c); }

class KeyLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(KeyLineTest, AssignsKeyA01) {
  const LineCase& c = GetParam();
  SessionHarness h;
  h.Feed(c.line);
  ExpectList(h, 0, c.list);
  EXPECT_EQ(h.Errors(), c.errors) << c.line;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, KeyLineTest,
    ::testing::Values(
        LineCase{"A01:#65", {{0x00, 0x80, 0x00, "2A 1E 9E AA"}}, {}},
        LineCase{"A01 #65", {}, {"unknown sign. '/+-' expected"}},
        LineCase{"A01:%30", {{0x00, 0x80, 0x00, "1E"}}, {}},
        LineCase{"A01 +S: \"a\"", {{0x02, 0x82, 0x00, "AA 1E 9E 2A"}}, {}},
        LineCase{"A01: +S \"a\"", {{0x00, 0x80, 0x00, ""}}, {"unknown sign. '\"#%' expected"}},
        LineCase{"a01 \"a\"", {{0x00, 0x80, 0x00, "1E 9E"}}, {}},
        LineCase{"   # A01 \"A\" ! a comment", {{0x00, 0x80, 0x00, "2A 1E 9E AA"}}, {}},
        LineCase{"A01 /S \"a\"", {{0x00, 0x00, 0x1B, "1E"}}, {}},
        LineCase{"A01 /P/S \"a\"", {{0x00, 0x00, 0x1F, "1E"}}, {}},
        LineCase{"A01 +K-K+NL-CL+SL-A+C-L \"x\"", {{0xB4, 0x7D, 0x00, "9D 2D AD 1D"}}, {}},
        LineCase{"A01 /K/A/P/M/R/L/C \"ab\"", {{0x00, 0x80, 0x7F, "61 62"}}, {}},
        LineCase{"A01 +Q \"a\"", {}, {"unknown layer chracter"}},
        LineCase{"A01 /Z \"a\"", {}, {"unknown attribut"}},
        LineCase{"A01 \"\\{\"", {{0x00, 0x80, 0x00, "2A 1A 9A AA"}}, {}},
        LineCase{"A01 \"a\\\"b\"", {{0x00, 0x80, 0x00, "1E 9E 2A 28 A8 AA 30 B0"}}, {}},
        // A raw byte between two texts is inserted unconverted.
        LineCase{"A01 \"AB\" %65 \"C\"",
                 {{0x00, 0x80, 0x00, "2A 1E 9E 30 B0 AA 41 2A 2E AE AA"}}, {}},
        LineCase{"A01 \"{NOKEY}\"", {{0x00, 0x80, 0x00, ""}}, {"string conversion (scancode)"}},
        LineCase{"A01 /C \"{SHIFT+ab}\"", {{0x00, 0x80, 0x40, ""}}, {"string conversion (ASCII)"}},
        LineCase{"A01 /C \"{CTRL+c}x{TAB}\"", {{0x00, 0x80, 0x40, "03 78 09"}}, {}},
        // Quoted texts next to each other are one text to convert.
        LineCase{"A01 \"{F1}\" \"{EMPTY}\"", {{0x00, 0x80, 0x00, ""}}, {}},
        LineCase{"A01 \"{F1}\" %0 \"{EMPTY}\"", {{0x00, 0x80, 0x00, "3B BB"}}, {}},
        LineCase{"A01:%0 %1EH", {{0x00, 0x80, 0x00, "1E"}}, {}},
        LineCase{"Z01 \"a\"", {}, {"unknown keycode"}}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return NameOf(info.param); });

TEST(KeyAssignment, SameConditionReplacesTheEarlierAssignment) {
  SessionHarness h;
  h.Feed("A01 \"a\"").Feed("A01 \"b\"").Feed("A01 +S \"c\"");
  EXPECT_EQ(h.Errors(), (Messages{"multiple keyassignment"}));
  ExpectList(h, 0, {{0x02, 0x82, 0x00, "AA 2E AE 2A"}, {0x00, 0x80, 0x00, "30 B0"}});
}

TEST(KeyAssignment, ListsAreOrderedByMaskThenValue) {
  SessionHarness h;
  h.Feed("A01 +K-S \"a\"").Feed("A01 +K+S \"b\"").Feed("A01 -S \"c\"").Feed("A01 +K \"d\"");
  const auto& list = h.List(0);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].record.mask, 0x82);
  EXPECT_EQ(list[1].record.mask, 0x02);
  EXPECT_EQ(list[1].record.value, 0x00);
  EXPECT_EQ(list[2].record.value, 0x02);
  EXPECT_EQ(list[3].record.mask, 0x00);
}

TEST(KeyAssignment, DefSetsTheDefaultForLaterLines) {
  SessionHarness h;
  h.Feed("DEF: +NL/C").Feed("A01 \"a\"").Feed("DEF").Feed("A02 \"a\"");
  ExpectList(h, 0, {{0x20, 0xA0, 0x40, "61"}});
  ExpectList(h, 1, {{0x00, 0x80, 0x00, "1E 9E"}});
  h.Feed("DEF +X");
  EXPECT_EQ(h.Errors(), (Messages{"unknown layer chracter"}));
}

TEST(KeyAssignment, GcaConvertsAsCharactersAndFallsBackToScancodes) {
  SessionHarness h;
  h.Feed("MOD +GCA").Feed("A01 \"ab\"").Feed("A02 \"{F1}\"").Feed("A03 /M \"a\"");
  ExpectList(h, 0, {{0x00, 0x80, 0x40, "61 62"}});
  ExpectList(h, 1, {{0x00, 0x80, 0x00, "3B BB"}});
  ExpectList(h, 2, {{0x00, 0x80, 0x08, "1E"}});
  EXPECT_TRUE(h.Errors().empty());
}

TEST(KeyAssignment, ResultsOf240BytesOrMoreAreRefused) {
  SessionHarness h;
  const std::string a119(119, 'a');  // 238 bytes
  h.Feed("A01 \"" + a119 + "\" %1EH \"a\"");  // 239 bytes, then 2 more refused
  EXPECT_EQ(h.Errors(), (Messages{"string too long"}));
  EXPECT_EQ(h.List(0).front().bytes.size(), 239u);
  h.Feed("A02 \"" + a119 + "a\"");  // converts to 240 bytes: refused whole
  EXPECT_EQ(h.Errors().size(), 2u);
  EXPECT_EQ(h.List(1).front().bytes.size(), 0u);
}

TEST(KeyAssignment, LayerBitsStartTheConversionButNotTheLBit) {
  SessionHarness h;
  h.Feed("A01 +L+C \"a\"");
  // Ctrl is held by the condition: a is typed without it, then it is pressed again.
  ExpectList(h, 0, {{0x05, 0x85, 0x00, "9D 1E 9E 1D"}});
}

struct HotkeyCase {
  const char* line;
  int offset;
  const char* bytes;  // value, mask, key
  Messages errors;
};

std::string NameOf(const HotkeyCase& c) { return testing::CaseName(c.line); }
void PrintTo(const HotkeyCase& c, std::ostream* os) { *os << NameOf(c); }

class HotkeyTest : public ::testing::TestWithParam<HotkeyCase> {};

TEST_P(HotkeyTest, FillsTheHotkeyBytes) {
  const HotkeyCase& c = GetParam();
  SessionHarness h;
  h.Feed(c.line);
  const std::vector<uint8_t> bytes = {h.Header(c.offset), h.Header(c.offset + 1),
                                      h.Header(c.offset + 2)};
  EXPECT_EQ(Hex(bytes), c.bytes) << c.line;
  EXPECT_EQ(h.Errors(), c.errors) << c.line;
}

INSTANTIATE_TEST_SUITE_P(
    Statements, HotkeyTest,
    ::testing::Values(
        HotkeyCase{"KEY1 \"{CTRL+SYS}\"", kHotkey1, "04 04 54", {}},
        HotkeyCase{"HOTKEY0: \"{ALT+F4}\"", kHotkey0, "08 08 3E", {}},
        HotkeyCase{"KEY0 \"{SHIFT+CTRL+LEFT}\"", kHotkey0, "06 06 CB", {}},
        HotkeyCase{"KEY0 +NL: \"{F1}\"", kHotkey0, "20 20 3B", {}},
        // Both Shift keys still make the condition Shift, not Ctrl.
        HotkeyCase{"KEY0 \"{SHIFT+RSHIFT+F1}\"", kHotkey0, "02 02 3B", {}},
        HotkeyCase{"KEY0 +K-K \"{F1}\"", kHotkey0, "80 00 3B", {}},
        HotkeyCase{"KEY \"{F1}\"", kHotkey0, "00 04 54", {"wrong hotkeycode"}},
        HotkeyCase{"HKX2 \"{F1}\"", kHotkey1, "04 04 54", {"wrong hotkeycode"}}),
    [](const ::testing::TestParamInfo<HotkeyCase>& info) { return NameOf(info.param); });

}  // namespace
}  // namespace qdvc32
