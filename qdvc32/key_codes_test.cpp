#include "qdvc32/key_codes.h"

#include <gtest/gtest.h>

namespace qdvc32 {
namespace {

struct Case {
  const char* word;
  int type;
  int code;  // -1: unknown keycode
};

class KeyCodeTest : public ::testing::TestWithParam<Case> {};

TEST_P(KeyCodeTest, GivesTheKeyCode) {
  const Case& c = GetParam();
  bool large = false;
  EXPECT_EQ(KeyCodeOf(c.word, c.type, &large), c.code) << c.word << " type " << c.type;
  EXPECT_EQ(large, c.type == 11 || c.type == 12) << c.word;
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
        Case{"XYZ", 1, -1}, Case{"A01", 13, -1}));

TEST(KeyCodes, NamesEveryCodeOfAType) {
  char buffer[4];
  for (int type = 0; type < kKeyboardTypeCount; ++type) {
    for (int code = 0; code < kKeyCodeCount; ++code) {
      const std::string_view name = KeyNameOf(code, type, buffer);
      if (name.empty()) continue;
      bool large = false;
      EXPECT_EQ(KeyCodeOf(name, type, &large), code) << name << " type " << type;
    }
  }
  EXPECT_EQ(KeyNameOf(189, 12, buffer), "H13");
  EXPECT_EQ(KeyNameOf(130, 0, buffer), "M2H");
  EXPECT_EQ(KeyNameOf(120, 0, buffer), "");
}

}  // namespace
}  // namespace qdvc32
