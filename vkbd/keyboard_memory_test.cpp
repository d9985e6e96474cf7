#include "vkbd/keyboard_memory.h"

#include <gtest/gtest.h>

#include <vector>

namespace vkbd {
namespace {

TEST(KeyboardMemory, FactoryKeytableIsTheHeaderOnlyImage) {
  KeyboardMemory memory(0x1234);
  auto m = memory.bytes();
  EXPECT_EQ(memory.FirmwareId(), 0x1234);
  EXPECT_EQ(memory.KeytableLength(), 317);
  // Tones 55 02 FF 14, hotkeys 00 04 54 and 04 04 54.
  EXPECT_EQ(std::vector<uint8_t>(m.begin() + 292, m.begin() + 302),
            (std::vector<uint8_t>{0x55, 0x02, 0xFF, 0x14, 0x00, 0x04, 0x54,
                                  0x04, 0x04, 0x54}));
  // Chain head 0x0130; block type 1 = 01 BF 00 00; the last block (type 2,
  // data 2C) links back to 0x012E.
  EXPECT_EQ(m[302], 0x01);
  EXPECT_EQ(m[303], 0x30);
  EXPECT_EQ(std::vector<uint8_t>(m.begin() + 306, m.begin() + 312),
            (std::vector<uint8_t>{0x01, 0x03, 0x01, 0xBF, 0x00, 0x00}));
  EXPECT_EQ(m[304] << 8 | m[305], 312);
  EXPECT_EQ(std::vector<uint8_t>(m.begin() + 312, m.begin() + 317),
            (std::vector<uint8_t>{0x01, 0x2E, 0x02, 0x00, 0x2C}));
  EXPECT_EQ(m[317], 0xFF);
  EXPECT_EQ(memory.StoredChecksum(), memory.ComputeChecksum());
  EXPECT_EQ(memory.StoredChecksum(), Sum16(m.subspan(4, 313)));
  // What the compiler reports for a source holding only "LANG US".
  EXPECT_EQ(memory.StoredChecksum(), 0x03E7);
}

TEST(KeyboardMemory, ReadsAndWritesOutsideTheMemoryAreRefusedWhole) {
  KeyboardMemory memory;
  uint8_t two[2] = {0xAA, 0xBB};
  EXPECT_TRUE(memory.Write(8190, two));
  EXPECT_FALSE(memory.Write(8191, two));
  EXPECT_FALSE(memory.Write(0xFFFFFFFF, two));
  EXPECT_EQ(memory.bytes()[8191], 0xBB);
  uint8_t out[2] = {};
  EXPECT_TRUE(memory.Read(8190, out));
  EXPECT_FALSE(memory.Read(8191, out));
  EXPECT_TRUE(memory.Read(8192, std::span<uint8_t>()));
}

TEST(KeyboardMemory, ChecksumIsBoundedByTheMemory) {
  KeyboardMemory memory;
  std::vector<uint8_t> ones(kMemorySize - 4, 0xFF);
  ASSERT_TRUE(memory.Write(4, ones));  // length field reads 0xFFFF
  EXPECT_EQ(memory.ComputeChecksum(),
            static_cast<uint16_t>((kMemorySize - 4) * 0xFF));
  const uint8_t short_length[] = {0x00, 0x03};
  ASSERT_TRUE(memory.Write(6, short_length));
  EXPECT_EQ(memory.ComputeChecksum(), 0);
}

TEST(Sum16, ThreeHundredTwoByteFileOfFFSumsTo28D6) {
  std::vector<uint8_t> bytes(302 - 4, 0xFF);
  EXPECT_EQ(Sum16(bytes), 0x28D6);
}

}  // namespace
}  // namespace vkbd
