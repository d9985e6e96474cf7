#include "common/keytable_format.h"

#include <gtest/gtest.h>

#include <vector>

namespace qdv {
namespace {

std::vector<uint8_t> Keytable(size_t size, uint8_t fill) {
  std::vector<uint8_t> bytes(size, fill);
  for (size_t i = 0; i < size && i < kKeytableSignatureSize; ++i)
    bytes[i] = static_cast<uint8_t>(kKeytableSignature[i]);
  return bytes;
}

TEST(KeytableFormatTest, ChecksumSumsFromOffset4Modulo65536) {
  // 298 bytes of 0xFF.
  EXPECT_EQ(0x28D6, KeytableChecksum(Keytable(302, 0xFF)));
  // The signature is not summed; the sum wraps at 16 bits, the byte sum
  // does not.
  EXPECT_EQ(0, KeytableChecksum(Keytable(4, 0xFF)));
  EXPECT_EQ(static_cast<uint16_t>((8192 - 4) * 0xFF),
            KeytableChecksum(Keytable(8192, 0xFF)));
  EXPECT_EQ(0x128D6u, KeytableByteSum(Keytable(302, 0xFF)));
}

TEST(KeytableFormatTest, SignatureIsComparedByteByByte) {
  EXPECT_TRUE(HasKeytableSignature(Keytable(4, 0)));
  EXPECT_FALSE(HasKeytableSignature(Keytable(3, 0)));
  std::vector<uint8_t> other = Keytable(302, 0);
  other[3] = 'N';
  EXPECT_FALSE(HasKeytableSignature(other));
}

TEST(KeytableFormatTest, HeaderRecordFieldsAreBigEndian) {
  const HeaderFields f =
      DecodeHeaderRecord({0x12, 0x34, 0xAB, 0xCD, 0x15, 0x02, 0x01, 0x2E});
  EXPECT_EQ(f.firmware_id, 0x1234);
  EXPECT_EQ(f.checksum, 0xABCD);
  EXPECT_EQ(f.language_byte, 0x15);
  EXPECT_EQ(f.serial_byte, 0x02);
  EXPECT_EQ(f.length, 302);
}

TEST(KeytableFormatTest, KeyEntriesOfBothLayouts) {
  EXPECT_EQ(KeyEntryOffset(0), 8u);
  EXPECT_EQ(KeyEntryOffset(141), 290u);
  // Large layout: key code 189 (H13 of keyboard type 12) at offset 366.
  EXPECT_EQ(KeyEntryOffset(158), 304u);
  EXPECT_EQ(KeyEntryOffset(189), 366u);
}

}  // namespace
}  // namespace qdv
