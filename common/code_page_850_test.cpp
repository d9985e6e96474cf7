#include "common/code_page_850.h"

#include <gtest/gtest.h>

#include <set>

namespace qdv {
namespace {

// Each of the 128 upper bytes has its own character and comes back from it;
// a duplicated or mistyped table entry breaks one direction.
TEST(Cp850TableTest, EveryUpperByteRoundTrips) {
  std::set<uint32_t> seen;
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    const uint32_t cp = Cp850ToUnicode(static_cast<uint8_t>(byte));
    EXPECT_GE(cp, 0xA0u) << std::hex << byte;
    EXPECT_TRUE(seen.insert(cp).second) << "twice: " << std::hex << cp;
    EXPECT_EQ(byte, UnicodeToCp850(cp)) << std::hex << byte;
  }
}

TEST(Cp850TableTest, KnownCharacters) {
  struct Case {
    uint32_t code_point;
    int byte;
  };
  const Case kCases[] = {
      {'A', 0x41},   {0x00E4, 0x84}, {0x00F6, 0x94}, {0x00FC, 0x81},
      {0x00DF, 0xE1}, {0x00C4, 0x8E}, {0x00E9, 0x82}, {0x00A0, 0xFF},
      {0x2500, 0xC4}, {0x20AC, -1},  {0x0080, -1},   {0x1F600, -1},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.byte, UnicodeToCp850(c.code_point)) << std::hex << c.code_point;
  }
}

// The national character tables are built from the code page at compile
// time; the conversion is usable there.
static_assert(UnicodeToCp850(u'\u00E4') == 0x84);
static_assert(Cp850ToUnicode(0xE1) == u'\u00DF');

}  // namespace
}  // namespace qdv
