/*
 * Tests the prediction of the keyboard's header from a file, the refusals, and the naming of
 * differences. Keytable builds small synthetic images, which the tests then pad, damage or
 * reorder; HeaderFields values written out by hand serve where no image is needed.
 */
#include "cli/keytable_match.h"

#include <gtest/gtest.h>

#include <vector>

namespace qdv {
namespace {

// A keytable of `size` bytes whose length field says `length`, every byte
// after the header 0x11.
std::vector<uint8_t> Keytable(size_t size, unsigned length) {
  // Size and length are separate parameters so that a test can make the length field disagree with
  // the real size. Nothing here checks them, and the size must cover the header bytes written
  // below.
  std::vector<uint8_t> image(size, 0x11);
  image[0] = 'Z';
  image[1] = 'a';
  image[2] = 'r';
  image[3] = 'n';
  image[kLanguageByteOffset] = 0x12;  // GR, interface PC
  image[kSerialByteOffset] = 0x00;
  WriteBigEndian16(image, kLengthOffset, length);
  return image;
}

TEST(KeytableMatchTest, TheHeaderADownloadLeavesSumsUpToTheLengthField) {
  const std::vector<uint8_t> image = Keytable(400, 400);
  std::string why;
  std::optional<HeaderFields> fields = HeaderAfterDownload(image, &why);
  // Fatal, since the lines below dereference the optional; on failure the reason is printed.
  ASSERT_TRUE(fields) << why;
  EXPECT_EQ(0x12, fields->language_byte);
  EXPECT_EQ(0x00, fields->serial_byte);
  EXPECT_EQ(400, fields->length);
  // Summing the whole image is right here because its size and length field are both 400.
  EXPECT_EQ(KeytableChecksum(image), fields->checksum);

  // Bytes past the length field are sent but not summed by the keyboard.
  std::vector<uint8_t> padded = image;
  // The length field still says 400. Summing the 100 added bytes would raise the total by 100 *
  // 0x77 = 11900, so an implementation that ran to the end of the file would fail.
  padded.resize(500, 0x77);
  fields = HeaderAfterDownload(padded, &why);
  ASSERT_TRUE(fields) << why;
  EXPECT_EQ(KeytableChecksum(image), fields->checksum);
}

TEST(KeytableMatchTest, AFileThatDoesNotTellGivesNoHeader) {
  struct Case {
    const char* name;
    std::vector<uint8_t> image;
    const char* why;
  };
  // One changed letter, lower case for upper, is enough to break the signature while size and
  // length stay valid.
  std::vector<uint8_t> unsigned_image = Keytable(400, 400);
  unsigned_image[0] = 'z';
  const Case kCases[] = {
      {"shorter than any keytable", Keytable(301, 301), "not a keytable"},
      {"without the signature", unsigned_image, "not a keytable"},
      {"a length beyond the file", Keytable(400, 401), "the file holds 400"},
      {"a length beyond the keyboard", Keytable(9000, 9000), "the keyboard 8192"},
  };
  for (const Case& c : kCases) {
    std::string why;
    EXPECT_FALSE(HeaderAfterDownload(c.image, &why)) << c.name;
    // Ties the two functions together: the files refused as "not a keytable" must be exactly those
    // a download does not send. The two length cases are sent, yet their header cannot be
    // predicted. The std::string makes this a comparison of contents, not pointers.
    EXPECT_EQ(std::string(c.why) == "not a keytable", !IsSentByADownload(c.image)) << c.name;
    EXPECT_NE(std::string::npos, why.find(c.why)) << c.name << ": " << why;
  }
}

TEST(KeytableMatchTest, DifferencesNameEachComparedField) {
  // The initialisers are in the order firmware ID, checksum, language byte, serial byte, length.
  // Each single-field case below changes one of them.
  const HeaderFields expected{0x0322, 0x1AD6, 0x02, 0x99, 2359};
  struct Case {
    const char* name;
    HeaderFields keyboard;
    std::vector<std::string> differences;
  };
  // The serial byte case expects "language", as both bytes share that name. The last case also
  // fixes the order of the names.
  const Case kCases[] = {
      {"the same keytable", expected, {}},
      {"another firmware ID only", {0x0400, 0x1AD6, 0x02, 0x99, 2359}, {}},
      {"another checksum", {0x0322, 0x1AD7, 0x02, 0x99, 2359}, {"checksum"}},
      {"another length", {0x0322, 0x1AD6, 0x02, 0x99, 2358}, {"length"}},
      {"another language", {0x0322, 0x1AD6, 0x12, 0x99, 2359}, {"language"}},
      {"another serial byte", {0x0322, 0x1AD6, 0x02, 0x98, 2359}, {"language"}},
      {"all three", {0x0322, 0, 0x72, 0x99, 302}, {"checksum", "length", "language"}},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.differences, HeaderDifferences(c.keyboard, expected)) << c.name;
  }
}

// What the README warns of: the same bytes in another order sum alike, so
// two keys' assignments swapped look like the keytable already there.
TEST(KeytableMatchTest, ASwapOfTwoBytesIsNotSeen) {
  std::vector<uint8_t> image = Keytable(400, 400);
  image[310] = 0x1E;
  image[311] = 0x30;
  std::vector<uint8_t> swapped = image;
  // The sum holds 0x1E + 0x30 = 0x4E in either order, and both positions lie behind the header
  // fields, so all compared values stay equal.
  std::swap(swapped[310], swapped[311]);
  std::string why;
  // The optionals are dereferenced unchecked, which relies on both images being accepted: 400
  // bytes, signature intact and a matching length.
  EXPECT_TRUE(HeaderDifferences(*HeaderAfterDownload(image, &why),
                                *HeaderAfterDownload(swapped, &why))
                  .empty());
}

TEST(KeytableMatchTest, ComparedFieldsReadAsInfoShowsThem) {
  // The firmware ID 0x0322 must not appear. The code in brackets is language byte 02 followed by
  // serial byte 99.
  EXPECT_EQ("checksum 1AD6h, 2359 bytes, language US (0299h)",
            ComparedFieldsText({0x0322, 0x1AD6, 0x02, 0x99, 2359}));
}

}  // namespace
}  // namespace qdv
