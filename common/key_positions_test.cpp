#include "common/key_positions.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace qdv {
namespace {

struct Case {
  const char* name;
  int type;
  int code;  // -1: no such key
};

std::string CaseName(const Case& c) {
  return std::string(c.name) + "_on_" +
         (c.type >= 0 && c.type < kKeyboardTypeCount
              ? std::string(kKeyboardTypeNames[c.type])
              : "type" + std::to_string(c.type));
}

void PrintTo(const Case& c, std::ostream* os) { *os << CaseName(c); }

class KeyCodeTest : public ::testing::TestWithParam<Case> {};

TEST_P(KeyCodeTest, GivesTheKeyCode) {
  const Case& c = GetParam();
  EXPECT_EQ(KeyCodeOf(c.name, c.type), c.code);
  if (c.code >= 0 && c.code < kFirstNamedKeyCode) {
    EXPECT_EQ(KeyNameOf(c.code, c.type).substr(0, 1), std::string(1, c.name[0]));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Types, KeyCodeTest,
    ::testing::Values(
        Case{"A01", 1, 0}, Case{"H16", 1, 127}, Case{"I01", 1, -1}, Case{"A17", 1, -1},
        Case{"A00", 1, -1}, Case{"G12", 0, 107}, Case{"A13", 0, -1}, Case{"H01", 0, -1},
        Case{"A06", 2, 77}, Case{"G01", 2, -1}, Case{"F23", 2, 124}, Case{"B15", 2, 85},
        Case{"A06", 3, 5}, Case{"H16", 9, 114}, Case{"A07", 7, -1},
        Case{"G17", 4, 118}, Case{"E16", 5, 79}, Case{"F01", 5, -1},
        Case{"G05", 8, 100}, Case{"A06", 10, -1},
        Case{"G20", 11, 169}, Case{"H13", 11, 182}, Case{"H14", 11, -1},
        Case{"F08", 11, 107}, Case{"G09", 11, 158},
        Case{"H13", 12, 189}, Case{"G21", 12, 176}, Case{"A22", 12, -1},
        // Named codes with every keyboard type; A1H is a position.
        Case{"M1H", 1, 128}, Case{"KLT", 12, 141}, Case{"BCT", 2, 135},
        Case{"A1H", 1, 0}, Case{"A7T", 1, 6}, Case{"A07", 1, 6},
        Case{"XYZ", 1, -1}, Case{"A01", 13, -1}),
    [](const ::testing::TestParamInfo<Case>& info) { return CaseName(info.param); });

TEST(KeyPositions, NamesEveryCodeOfAType) {
  for (int type = 0; type < kKeyboardTypeCount; ++type) {
    for (int code = 0; code < kKeyCodeCount; ++code) {
      const std::string name = KeyNameOf(code, type);
      if (name.empty()) continue;
      EXPECT_EQ(KeyCodeOf(name, type), code) << name << " on " << kKeyboardTypeNames[type];
    }
  }
  EXPECT_EQ(KeyNameOf(189, 12), "H13");
  EXPECT_EQ(KeyNameOf(130, 0), "M2H");
  EXPECT_EQ(KeyNameOf(120, 0), "");
}

// Every key code a large type reaches lies in the standard table or in the
// large layout's extra table; none falls between them.
TEST(KeyPositions, LargeTypesLeaveTheGapFree) {
  for (int type = kFirstLargeKeyboardType; type < kKeyboardTypeCount; ++type) {
    for (int code = kLastStandardKeyCode + 1; code < kFirstLargeKeyCode; ++code) {
      EXPECT_EQ(KeyNameOf(code, type), "") << code << " on " << kKeyboardTypeNames[type];
    }
  }
  static_assert(KeyCodeOf("H13", 12) == kKeyCodeCount - 1);
}

}  // namespace
}  // namespace qdv
