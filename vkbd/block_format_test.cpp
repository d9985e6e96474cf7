#include "vkbd/block_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace vkbd {
namespace {

std::vector<uint8_t> Ascii(const char* text) {
  return std::vector<uint8_t>(text, text + strlen(text));
}

struct HeaderCase {
  uint16_t address;
  uint8_t length;
  const char* chars;
};

// Four address digits, two length digits, the nibble sum as two digits.
const HeaderCase kHeaderCases[] = {
    {0x0004, 0x40, "00044008"},  // 0+0+0+4+4+0 = 8
    {0x012E, 0x2A, "012E2A1D"},  // 0+1+2+14+2+10 = 29
    {0x0010, 0x10, "00101002"},
    {0xFFFF, 0xFF, "FFFFFF5A"},  // 6 * 15 = 90
};

TEST(HexHeader, EncodesAndDecodesTheDocumentedDigits) {
  for (const HeaderCase& c : kHeaderCases) {
    auto chars = EncodeHexHeader(c.address, c.length);
    EXPECT_EQ(std::vector<uint8_t>(chars.begin(), chars.end()), Ascii(c.chars))
        << c.chars;
    HexHeader header;
    ASSERT_EQ(DecodeHexHeader(chars, &header), HeaderError::kNone) << c.chars;
    EXPECT_EQ(header.address, c.address);
    EXPECT_EQ(header.length, c.length);
  }
}

TEST(HexHeader, RefusesAWrongCheckAndLowerCaseDigits) {
  HexHeader header;
  auto wrong_check = Ascii("00044009");
  EXPECT_EQ(DecodeHexHeader(std::span<const uint8_t, 8>(wrong_check.data(), 8),
                            &header),
            HeaderError::kCheck);
  auto lower = Ascii("012e2a1D");
  EXPECT_EQ(DecodeHexHeader(std::span<const uint8_t, 8>(lower.data(), 8),
                            &header),
            HeaderError::kNotHexDigit);
}

TEST(ClassicBlock, EncodesHeaderDataAndDataCheck) {
  const uint8_t data[] = {0xAB, 0xCD};
  uint8_t out[32];
  size_t n = EncodeClassicBlock(0x0100, data, out);
  // Header 0100 02 check 03; data ABCD; check A+B+C+D = 46 = 0x2E.
  std::vector<uint8_t> expected = {0xEF, 0x0F};
  for (uint8_t ch : Ascii("01000203ABCD2E")) expected.push_back(ch);
  EXPECT_EQ(std::vector<uint8_t>(out, out + n), expected);

  uint8_t back[2];
  EXPECT_EQ(DecodeClassicData(std::span<const uint8_t>(out + 10, 6), back),
            DataError::kNone);
  EXPECT_EQ(back[0], 0xAB);
  EXPECT_EQ(back[1], 0xCD);
}

TEST(ClassicBlock, DataDecoderReportsEachFault) {
  uint8_t out[2];
  auto chars = Ascii("ABCD2E");
  EXPECT_EQ(DecodeClassicData(std::span<const uint8_t>(chars).first(5), out),
            DataError::kSize);
  chars[5] = 'F';
  EXPECT_EQ(DecodeClassicData(chars, out), DataError::kCheck);
  chars = Ascii("AB?D2E");
  EXPECT_EQ(DecodeClassicData(chars, out), DataError::kNotHexDigit);
  uint8_t small[1];
  EXPECT_EQ(EncodeClassicBlock(4, out, std::span<uint8_t>(small)), 0u);
}

// Address 0x0004, block counter 1, data 01..08 (XOR 08), worked out by hand
// from the tag/payload table: bytes 1-3 carry the address and counter bits,
// bytes 4-15 the twelve 6-bit groups, byte 16 bits 5-0 of the XOR of 1-15.
const uint8_t kBlockAt4[16] = {0x80, 0x40, 0x14, 0x80, 0x50, 0x08,
                               0x83, 0x41, 0x00, 0x94, 0x46, 0x01,
                               0xB0, 0x60, 0x08, 0x05};
// The same data at 0x1234 with counter 2.
const uint8_t kBlockAt1234[16] = {0x84, 0x63, 0x24, 0x80, 0x50, 0x08,
                                  0x83, 0x41, 0x00, 0x94, 0x46, 0x01,
                                  0xB0, 0x60, 0x08, 0x12};
const uint8_t kData[8] = {1, 2, 3, 4, 5, 6, 7, 8};

TEST(NewModeBlock, MatchesTheHandWorkedBytes) {
  auto at4 = EncodeNewModeBlock(0x0004, 1, kData);
  EXPECT_TRUE(std::equal(at4.begin(), at4.end(), kBlockAt4));
  auto at1234 = EncodeNewModeBlock(0x1234, 6, kData);  // 6 AND 3 = 2
  EXPECT_TRUE(std::equal(at1234.begin(), at1234.end(), kBlockAt1234));

  NewModeBlock block;
  ASSERT_EQ(DecodeNewModeBlock(std::span<const uint8_t, 16>(kBlockAt1234),
                               &block),
            NewBlockError::kNone);
  EXPECT_EQ(block.address, 0x1234);
  EXPECT_EQ(block.counter_bits, 2);
  EXPECT_TRUE(std::equal(block.data.begin(), block.data.end(), kData));
}

TEST(NewModeBlock, EveryCorruptedByteIsDetected) {
  for (size_t i = 0; i < 16; ++i) {
    for (uint8_t flip : {0x01, 0x20, 0x40, 0x80}) {
      uint8_t bytes[16];
      std::copy(kBlockAt4, kBlockAt4 + 16, bytes);
      bytes[i] ^= flip;
      NewModeBlock block;
      EXPECT_NE(DecodeNewModeBlock(std::span<const uint8_t, 16>(bytes), &block),
                NewBlockError::kNone)
          << "byte " << i << " flip " << int{flip};
    }
  }
}

TEST(NewModeBlock, ADataErrorThatKeepsTheByteCheckFailsTheXor) {
  // Bit 0 of byte 4 (d0 bit 2) and bit 0 of byte 7 (d2 bit 0) flipped
  // together cancel in the XOR of bytes 1-15; only the data XOR sees them.
  uint8_t bytes[16];
  std::copy(kBlockAt4, kBlockAt4 + 16, bytes);
  bytes[3] ^= 0x01;
  bytes[6] ^= 0x01;
  NewModeBlock block;
  EXPECT_EQ(DecodeNewModeBlock(std::span<const uint8_t, 16>(bytes), &block),
            NewBlockError::kDataXor);
}

}  // namespace
}  // namespace vkbd
