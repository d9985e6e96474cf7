#include "common/code_page_1252.h"

#include <gtest/gtest.h>

#include <set>

namespace qdv {
namespace {

// Every byte with a character comes back from it, and no two bytes share
// one; a duplicated or mistyped table entry breaks one direction.
TEST(Cp1252TableTest, EveryAssignedByteRoundTrips) {
  std::set<uint32_t> seen;
  int unassigned = 0;
  for (int byte = 0; byte <= 0xFF; ++byte) {
    const uint32_t cp = Cp1252ToUnicode(static_cast<uint8_t>(byte));
    if (cp == kCp1252Unassigned) {
      ++unassigned;
      continue;
    }
    EXPECT_TRUE(seen.insert(cp).second) << "twice: " << std::hex << cp;
    EXPECT_EQ(byte, UnicodeToCp1252(cp)) << std::hex << byte;
  }
  EXPECT_EQ(5, unassigned);
}

TEST(Cp1252TableTest, KnownCharacters) {
  struct Case {
    uint32_t code_point;
    int byte;
  };
  const Case kCases[] = {
      {'A', 0x41},     {0x00B4, 0xB4}, {0x00FC, 0xFC}, {0x20AC, 0x80}, {0x2013, 0x96},
      {0x0178, 0x9F},  {0x0080, -1},   {0x0081, -1},   {0x2500, -1},   {0xFFFD, -1},
      {0x1F600, -1},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.byte, UnicodeToCp1252(c.code_point)) << std::hex << c.code_point;
  }
}

static_assert(Cp1252ToUnicode(0x80) == 0x20AC);
static_assert(UnicodeToCp1252(0x00FC) == 0xFC);

}  // namespace
}  // namespace qdv
