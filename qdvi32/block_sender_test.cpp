#include "qdvi32/block_sender.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qdvi32 {
namespace {

// Characters as the bytes they are sent as.
std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

template <class Container>
std::vector<uint8_t> Vector(const Container& c) {
  return std::vector<uint8_t>(c.begin(), c.end());
}

TEST(HexHeaderTest, AddressLengthAndNibbleSum) {
  struct Case {
    uint16_t address;
    uint8_t length;
    const char* header;
  };
  const Case cases[] = {
      {0x0004, 0x02, "00040206"},  // 4 + 2
      {0x0123, 0x10, "01231007"},  // 1 + 2 + 3 + 1
      {0x1FF0, 0x40, "1FF04023"},  // 1 + 15 + 15 + 4 = 0x23
      {0xFFFF, 0x40, "FFFF4040"},  // 4 * 15 + 4 = 0x40
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Bytes(c.header), Vector(EncodeHexHeader(c.address, c.length)))
        << c.header;
  }
}

TEST(ClassicBlockTest, HeaderDigitsAndDataCheck) {
  const uint8_t data[] = {0xAB, 0x01};
  // EF 0F, header for 4/2, "AB01", check A + B + 0 + 1 = 0x16.
  std::vector<uint8_t> expected = {0xEF, 0x0F};
  for (uint8_t c : Bytes("00040206AB0116")) expected.push_back(c);
  EXPECT_EQ(expected, Vector(EncodeClassicBlock(4, data).span()));
}

TEST(ClassicBlockTest, FullBlockIs140CharactersAndCheckWrapsAt256) {
  std::vector<uint8_t> data(64, 0xFF);
  ClassicBlock block = EncodeClassicBlock(0x0044, data);
  ASSERT_EQ(140u, block.size);
  // 128 nibbles of 15 = 1920 = 0x780: the check keeps 0x80.
  EXPECT_EQ('8', block.bytes[138]);
  EXPECT_EQ('0', block.bytes[139]);
  EXPECT_EQ(Bytes("0044400C"), Vector(std::span(block.bytes).subspan(2, 8)));
}

TEST(ClassicBlockTest, MoreThan64BytesAreNotEncoded) {
  std::vector<uint8_t> data(100, 0x11);
  EXPECT_EQ(140u, EncodeClassicBlock(4, data).size);
}

TEST(NewModeBlockTest, TaggedAddressCounterDataXorAndCheck) {
  // Address 0x0123, counter 1, data 01..08 (XOR 08), worked out by hand
  // from the 72-bit string of the data and their XOR.
  const std::vector<uint8_t> expected = {
      0xEF, 0x0F,        //
      0x80, 0x52, 0x13,  // address 15-10, 9-4; counter 01, address 3
      0x80, 0x50, 0x08,  // groups 1-3
      0x83, 0x41, 0x00,  // groups 4-6
      0x94, 0x46, 0x01,  // groups 7-9
      0xB0, 0x60, 0x08,  // groups 10-12
      0x10};             // XOR of the 15 bytes, bits 5-0
  EXPECT_EQ(expected,
            Vector(EncodeNewModeBlock(
                0x0123, 1, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08})));
}

TEST(NewModeBlockTest, HighAddressAndOnlyTheCounterLowBits) {
  std::array<uint8_t, 8> data = {0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0};
  auto a = EncodeNewModeBlock(0x1FF8, 0x05, data);
  auto b = EncodeNewModeBlock(0x1FF8, 0x01, data);
  EXPECT_EQ(Vector(a), Vector(b));
  EXPECT_EQ(0x87, a[2]);  // tag 10, address bits 15-10 = 000111
  EXPECT_EQ(0x7F, a[3]);  // tag 01, address bits 9-4 = 111111
  EXPECT_EQ(0x18, a[4]);  // tag 00, counter 01, address bits 3-0 = 8
}

TEST(ReadRequestTest, CommandAndHexHeader) {
  std::vector<uint8_t> expected = {0xEF, 0x0E};
  for (uint8_t c : Bytes("01201004")) expected.push_back(c);  // 1+2+1
  EXPECT_EQ(expected, Vector(EncodeReadRequest(0x0120, 0x10)));
}

}  // namespace
}  // namespace qdvi32
