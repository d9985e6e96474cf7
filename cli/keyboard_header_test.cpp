#include "cli/keyboard_header.h"

#include <gtest/gtest.h>

namespace qdv {
namespace {

TEST(KeyboardHeaderTest, DecodesEveryFieldAsTheDialogShowsIt) {
  const HeaderTexts t = DecodeHeader({0x12, 0x34, 0xAB, 0xCD, 0x15, 0x02, 0x01, 0x2E});
  EXPECT_EQ("1234h", t.firmware_id);
  EXPECT_EQ("ABCDh", t.checksum);
  EXPECT_EQ("GR (1502h)", t.language);
  EXPECT_EQ("302 Byte", t.length);
}

TEST(KeyboardHeaderTest, LanguageByHighNibble) {
  struct Case {
    uint8_t byte4;
    const char* text;
  };
  const Case kCases[] = {
      {0x00, "US (0000h)"}, {0x7F, "SP (7F00h)"},
      {0x80, " (8000h)"},   // the dialog's empty ninth name
      {0x9A, " (9A00h)"},   // beyond the table: empty as well
      {0xF0, " (F000h)"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.text, DecodeHeader({0, 0, 0, 0, c.byte4, 0, 0, 0}).language) << int(c.byte4);
  }
}

TEST(KeyboardHeaderTest, LengthUsesBothBytes) {
  EXPECT_EQ("65535 Byte", DecodeHeader({0, 0, 0, 0, 0, 0, 0xFF, 0xFF}).length);
}

}  // namespace
}  // namespace qdv
