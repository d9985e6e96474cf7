#include "vkbd/keystrokes.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/keyboard_language.h"
#include "vkbd/layout_keystrokes.h"

namespace vkbd {
namespace {

TEST(Keystrokes, HexDigitKeysFollowTheTable) {
  // Digits 0-F: keys 0, 1-9, A-F as the host's reply table reads them.
  const uint8_t expected[16] = {0x0B, 0x02, 0x03, 0x04, 0x05, 0x06,
                                0x07, 0x08, 0x09, 0x0A, 0x1E, 0x30,
                                0x2E, 0x20, 0x12, 0x21};
  for (uint8_t n = 0; n < 16; ++n)
    EXPECT_EQ(KeyCodeOfHexDigit(n), expected[n]) << int{n};
}

TEST(Keystrokes, TextIsTypedOnAUsLayoutWithShift) {
  uint8_t storage[64];
  ReplyBuffer out(storage);
  ASSERT_TRUE(AppendTypedText("V1.2a\n", qdv::kUS, &out));  // the line end is skipped
  std::vector<uint8_t> expected = {0x2A, 0x2F, 0xAF, 0xAA, 0x02, 0x82,
                                   0x34, 0xB4, 0x03, 0x83, 0x1E, 0x9E};
  EXPECT_EQ(std::vector<uint8_t>(out.bytes().begin(), out.bytes().end()),
            expected);
}

TEST(Keystrokes, AReplyThatDoesNotFitLeavesNothing) {
  uint8_t storage[5];
  ReplyBuffer out(storage);
  ASSERT_TRUE(AppendKeystroke(0x1E, &out));
  EXPECT_FALSE(AppendTypedText("ab", qdv::kUS, &out));
  EXPECT_EQ(out.size(), 2u);
}

TEST(Keystrokes, EveryByteCrossesTheUsbServiceUnchanged) {
  for (int b = 0; b < 256; ++b)
    EXPECT_EQ(UsbQueuedByte(UsbEventForByte(static_cast<uint8_t>(b))), b);
  EXPECT_EQ(UsbEventForByte(0x00).code, 0xFC);
  EXPECT_EQ(UsbEventForByte(0x80).code, 0xFD);
  EXPECT_FALSE(UsbEventForByte(0x80).key_up);
}

}  // namespace
}  // namespace vkbd
