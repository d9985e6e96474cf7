#include "qdvc32/key_macros.h"

#include <gtest/gtest.h>

#include "qdvc32/session_harness.h"

namespace qdvc32 {
namespace {

using testing::Hex;
using testing::SessionHarness;
using Messages = std::vector<std::string>;

std::string Describe(const Assignment& a) {
  char head[32];
  std::snprintf(head, sizeof head, "%02X %02X %02X:", a.record.value, a.record.mask,
                a.record.attributes);
  return std::string(head) + " " + Hex(a.bytes);
}

std::vector<std::string> Describe(const std::vector<Assignment>& list) {
  std::vector<std::string> lines;
  for (const Assignment& a : list) lines.push_back(Describe(a));
  return lines;
}

TEST(KeyMacros, CursorKeyGetsThreeRecords) {
  SessionHarness h;
  h.Feed("A01 KEY-LEFT");
  EXPECT_EQ(Describe(h.List(0)), (std::vector<std::string>{
                                     "20 A6 1E: E0 2A E0 4B",
                                     "A0 A6 1C: E0 4B E0 AA",
                                     "00 00 1E: E0 4B",
                                 }));
  EXPECT_TRUE(h.Errors().empty());
}

TEST(KeyMacros, SecondTableGivesADirectKey) {
  SessionHarness h;
  h.Feed("VERSION DOZ").Feed("A01 KEY-LEFT/K");
  EXPECT_EQ(Describe(h.List(0)), (std::vector<std::string>{"00 00 1B: E0 4B"}));
  const std::vector<uint8_t> image = h.Image();
  EXPECT_EQ(image[qdv::kKeyTableOffset], 0x00);
  EXPECT_EQ(image[qdv::kKeyTableOffset + 1], 0xCB);
}

TEST(KeyMacros, NameInsideAQuotedTextCountsInAnyCase) {
  SessionHarness h;
  h.Feed("A01 \"key-left\"");
  EXPECT_EQ(h.List(0).size(), 3u);
}

TEST(KeyMacros, RepeatedMacroReportsEachReplacedRow) {
  SessionHarness h;
  h.Feed("A01 KEY-LEFT").Feed("A01 KEY-LEFT");
  EXPECT_EQ(h.Errors(), (Messages(3, "multiple defined key")));
  EXPECT_EQ(h.List(0).size(), 3u);
}

TEST(KeyMacros, TwoMacrosExpandInTableOrderAndTheLaterWins) {
  SessionHarness h;
  h.Feed("A01 KEY-DOWN,KEY-UP");  // KEY-UP comes first in the table
  EXPECT_EQ(h.Errors(), (Messages(3, "multiple defined key")));
  EXPECT_EQ(Describe(h.List(0)).back(), "00 00 1E: E0 50");
}

TEST(KeyMacros, EveryRowOfBothTablesCompilesCleanly) {
  for (const MacroRow& row : kFirstMacroTable) {
    SessionHarness h;
    h.Feed(std::string("A01 ") + row.name);
    EXPECT_TRUE(h.Errors().empty()) << row.name;
    EXPECT_FALSE(h.List(0).empty()) << row.name;
  }
  for (const MacroRow& row : kSecondMacroTable) {
    SessionHarness h;
    h.Feed("VERSION").Feed(std::string("A01 ") + row.name);
    EXPECT_TRUE(h.Errors().empty()) << row.name;
  }
}

TEST(KeyMacros, FunctionLayerKeys) {
  SessionHarness h;
  h.Feed("A01 K-FN5").Feed("A02 KEY-FN").Feed("A03 K-FNENTER");
  EXPECT_EQ(Describe(h.List(0)), (std::vector<std::string>{
                                     "01 21 1E: 4C",
                                     "20 21 1E: 4C",
                                     "00 00 1E: 17",
                                 }));
  EXPECT_EQ(Describe(h.List(1)), (std::vector<std::string>{"00 80 14: FC", "80 80 14: FD"}));
  EXPECT_EQ(Describe(h.List(2)).back(), "00 00 1E: 1C");
}

}  // namespace
}  // namespace qdvc32
