#include "qdvi32/keytable_upload.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qdvi32 {
namespace {

// The key codes the keyboard types for a string of hex digits ('?' types
// the S key, which is no digit; '\0' a code 0).
std::vector<uint8_t> Typed(const std::string& digits) {
  std::vector<uint8_t> codes;
  for (char d : digits) {
    uint8_t code = 0x1F;  // S
    if (d == '\0') code = 0;
    for (int c = 1; c < 256; ++c) {
      if (KeyCodeToDigit(static_cast<uint8_t>(c)) == d && d != '\0') {
        code = static_cast<uint8_t>(c);
      }
    }
    codes.push_back(code);
  }
  return codes;
}

TEST(KeyDigitTest, TheSixteenKeysAndNothingElse) {
  const std::pair<uint8_t, char> keys[] = {
      {0x02, '1'}, {0x03, '2'}, {0x04, '3'}, {0x05, '4'},
      {0x06, '5'}, {0x07, '6'}, {0x08, '7'}, {0x09, '8'},
      {0x0A, '9'}, {0x0B, '0'}, {0x1E, 'A'}, {0x30, 'B'},
      {0x2E, 'C'}, {0x20, 'D'}, {0x12, 'E'}, {0x21, 'F'}};
  int digits = 0;
  for (int code = 0; code < 256; ++code) {
    if (KeyCodeToDigit(static_cast<uint8_t>(code)) != '\0') ++digits;
  }
  EXPECT_EQ(16, digits);
  for (auto [code, digit] : keys) EXPECT_EQ(digit, KeyCodeToDigit(code));

  EXPECT_EQ(0, DigitValue('0'));
  EXPECT_EQ(9, DigitValue('9'));
  EXPECT_EQ(10, DigitValue('A'));
  EXPECT_EQ(15, DigitValue('F'));
  for (char other : {'a', 'f', 'G', '/', ':', '@', '\0'}) {
    EXPECT_EQ(32, DigitValue(other)) << other;
  }
}

TEST(TypedReplyTest, ResultsOfGoodAndBadReplies) {
  // Two bytes 12 AB: nibble sum 1 + 2 + 10 + 11 = 0x18. 10 AB sums to 0x16.
  struct Case {
    const char* what;
    std::vector<uint8_t> codes;
    uint8_t result;
    size_t assembled;
  };
  std::string zero_in_data("12\0B18", 6);
  const Case cases[] = {
      {"good", Typed("12AB18"), 0, 3},
      {"one code short", Typed("12AB1"), kReadWrongCount, 3},
      {"one code more", Typed("12AB181"), kReadWrongCount, 4},
      {"nothing", {}, kReadWrongCount, 0},
      {"not a digit", Typed("1?AB16"), kReadNotADigit, 3},
      {"check high", Typed("12AB28"), kReadBadCheckHigh, 3},
      {"check low", Typed("12AB19"), kReadBadCheckLow, 3},
      {"code 0", Typed(zero_in_data), kReadCodeZero, 1},
  };
  for (const Case& c : cases) {
    std::array<uint8_t, kReplyBufferSize> reply{};
    ReplyCheck check = CheckTypedReply(c.codes, 2, &reply);
    EXPECT_EQ(c.result, check.result) << c.what;
    EXPECT_EQ(c.assembled, check.assembled) << c.what;
  }
  std::array<uint8_t, kReplyBufferSize> reply{};
  CheckTypedReply(Typed("12AB18"), 2, &reply);
  EXPECT_EQ(0x12, reply[0]);
  EXPECT_EQ(0xAB, reply[1]);
  EXPECT_EQ(0x18, reply[2]);
}

TEST(TypedReplyTest, AFullCaptureBufferNeverOverrunsTheReplyBuffer) {
  std::vector<uint8_t> codes(kCaptureBufferSize, 0x02);  // 512 times '1'
  std::array<uint8_t, kReplyBufferSize + 8> guarded{};
  guarded.fill(0xEE);
  auto* reply =
      reinterpret_cast<std::array<uint8_t, kReplyBufferSize>*>(guarded.data());
  ReplyCheck check = CheckTypedReply(codes, 16, reply);
  EXPECT_EQ(kReadWrongCount, check.result);
  EXPECT_EQ(kReplyBufferSize, check.assembled);
  for (size_t i = kReplyBufferSize; i < guarded.size(); ++i) {
    EXPECT_EQ(0xEE, guarded[i]) << i;
  }
}

TEST(SerialReplyTest, StopsAtTheFirstError) {
  auto chars = [](const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
  };
  std::array<uint8_t, kReplyBufferSize> reply{};
  EXPECT_EQ(0, CheckSerialReply(chars("12AB18"), 2, &reply).result);
  EXPECT_EQ(0xAB, reply[1]);
  // A lower-case digit is no digit; the check is not reached.
  ReplyCheck bad = CheckSerialReply(chars("1aAB19"), 2, &reply);
  EXPECT_EQ(kReadNotADigit, bad.result);
  EXPECT_EQ(1u, bad.assembled);
  EXPECT_EQ(kReadBadCheckLow,
            CheckSerialReply(chars("12AB19"), 2, &reply).result);
  EXPECT_EQ(
      kReadCodeZero,
      CheckSerialReply(chars(std::string("12\0B18", 6)), 2, &reply).result);
}

}  // namespace
}  // namespace qdvi32
