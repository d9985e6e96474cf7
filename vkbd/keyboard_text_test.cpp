#include "vkbd/keyboard_text.h"

#include <gtest/gtest.h>

#include <string>

namespace vkbd {
namespace {

TEST(KeyboardTextTest, Utf8BecomesCodePage850) {
  std::string text;
  std::string why;
  ASSERT_TRUE(KeyboardTextOf("M\xC3\xBCller \xC2\xA3 5", &text, &why)) << why;
  EXPECT_EQ(text, "M\x81ller \x9C 5");
  ASSERT_TRUE(KeyboardTextOf("\xE2\x96\x91", &text, &why)) << why;  // light shade
  EXPECT_EQ(text, "\xB0");
}

struct Refused {
  const char* name;
  const char* utf8;
  const char* why;
};
void PrintTo(const Refused& c, std::ostream* os) { *os << c.name; }

class KeyboardTextRefusedTest : public ::testing::TestWithParam<Refused> {};

TEST_P(KeyboardTextRefusedTest, SaysWhy) {
  std::string text;
  std::string why;
  EXPECT_FALSE(KeyboardTextOf(GetParam().utf8, &text, &why));
  EXPECT_NE(why.find(GetParam().why), std::string::npos) << why;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, KeyboardTextRefusedTest,
    ::testing::Values(
        Refused{"EuroSign", "12 \xE2\x82\xAC", "(U+20AC) is not in the keyboard's code page 850"},
        Refused{"Tab", "a\tb", "U+0009 is a control character"},
        Refused{"Delete", "a\x7F", "U+007F is a control character"},
        Refused{"LoneLeadByte", "ab\xC3", "byte 3 is not UTF-8"},
        Refused{"Overlong", "\xC0\x80", "byte 1 is not UTF-8"},
        Refused{"Surrogate", "\xED\xA0\x80", "byte 1 is not UTF-8"}),
    [](const ::testing::TestParamInfo<Refused>& info) {
      return std::string(info.param.name);
    });

TEST(KeyboardTextTest, TypeableTextNamesTheFirstControlCharacter) {
  std::string why;
  EXPECT_TRUE(TypeableText("\x20\x7E\x80\xFF", &why));
  EXPECT_FALSE(TypeableText("ab\x1B", &why));
  EXPECT_NE(why.find("character 3 (0x1B)"), std::string::npos) << why;
}

TEST(KeyboardTextTest, ShownTextKeepsOneLine) {
  EXPECT_EQ(ShownText("M\x81ller"), "M\xC3\xBCller");
  EXPECT_EQ(ShownText("a\nb\\c"), "a\\x0Ab\\\\c");
}

}  // namespace
}  // namespace vkbd
