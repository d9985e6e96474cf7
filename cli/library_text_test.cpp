#include "cli/library_text.h"

#include <gtest/gtest.h>

#include "cli/utf8_cp850.h"

namespace qdv {
namespace {

TEST(LibraryTextTest, CodePage1252BecomesUtf8) {
  // The interface library's own texts.
  EXPECT_EQ("Can\u00B4t set com state of COM1.",
            LibraryTextToUtf8("Can\xB4t set com state of COM1."));
  EXPECT_EQ("Gr\u00FC\u00DFe \u20AC \u2013", LibraryTextToUtf8("Gr\xFC\xDF" "e \x80 \x96"));
  EXPECT_EQ("plain ASCII\n", LibraryTextToUtf8("plain ASCII\n"));
}

TEST(LibraryTextTest, UnassignedBytesNeverBecomeControlCodes) {
  for (const uint8_t byte : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) {
    EXPECT_EQ(0xFFFDu, Cp1252ToUnicode(byte)) << int{byte};
  }
  EXPECT_EQ("\uFFFD", LibraryTextToUtf8("\x9D"));
}

// A file name the caller gave, copied into the text, is UTF-8 already.
TEST(LibraryTextTest, Utf8CopiedIntoTheTextStaysAsItIs) {
  EXPECT_EQ("FATAL: 'Tastat\u00FCr.qdf' not found",
            LibraryTextToUtf8("FATAL: 'Tastat\u00FCr.qdf' not found"));
  EXPECT_EQ("Can\u00B4t open 'K\u00E4se'",
            LibraryTextToUtf8("Can\xB4t open 'K\u00E4se'"));
  // Every result is UTF-8 whatever the bytes.
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_NE(TextEncoding::kNotUtf8, ScanEncoding(LibraryTextToUtf8(all)).encoding);
}

}  // namespace
}  // namespace qdv
