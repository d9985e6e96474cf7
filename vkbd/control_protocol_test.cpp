#include "vkbd/control_protocol.h"

#include <gtest/gtest.h>

#include <string>

namespace vkbd::control {
namespace {

TEST(ControlProtocolTest, EveryByteTravelsInAFieldWithoutBlanks) {
  std::string all;
  for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
  const std::string field = EncodeField(all);
  EXPECT_EQ(field.find(' '), std::string::npos);
  EXPECT_EQ(EncodeField("a b%c"), "a%20b%25c");
  std::string back;
  std::string why;
  ASSERT_TRUE(DecodeField(field, &back, &why)) << why;
  EXPECT_EQ(back, all);
  EXPECT_TRUE(DecodeField("%c3%A4", &back, &why));
  EXPECT_EQ(back, "\xC3\xA4");
}

TEST(ControlProtocolTest, ALineSplitsIntoWordAndFields) {
  Line line;
  std::string why;
  ASSERT_TRUE(ParseLine("swipe 1=%25B4711 3=;12?", &line, &why)) << why;
  EXPECT_EQ(line, (Line{"swipe", {"1=%B4711", "3=;12?"}}));
  ASSERT_TRUE(ParseLine("scan ", &line, &why));
  EXPECT_EQ(line, (Line{"scan", {""}}));
  ASSERT_TRUE(ParseLine("display", &line, &why));
  EXPECT_EQ(line, (Line{"display", {}}));
  EXPECT_EQ(FormatLine(Line{"scan", {"A 1"}}), "scan A%201\n");
}

struct BadLine {
  const char* name;
  std::string text;
  const char* why;  // a part of the reason
};
void PrintTo(const BadLine& c, std::ostream* os) { *os << c.name; }

class ControlProtocolBadLineTest : public ::testing::TestWithParam<BadLine> {};

TEST_P(ControlProtocolBadLineTest, IsRefusedWithItsReason) {
  Line line;
  std::string why;
  EXPECT_FALSE(ParseLine(GetParam().text, &line, &why));
  EXPECT_NE(why.find(GetParam().why), std::string::npos) << why;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ControlProtocolBadLineTest,
    ::testing::Values(
        BadLine{"Empty", "", "empty command"},
        BadLine{"UpperCaseWord", "SCAN x", "lower-case"},
        BadLine{"BrokenEscape", "scan 12%4", "two hexadecimal digits"},
        BadLine{"NotHexEscape", "scan a b%G1", "field 2"},
        BadLine{"ControlByte", std::string("scan a\tb"), "byte 0x09"},
        BadLine{"HighByte", std::string("scan \xC3\xA4"), "byte 0xC3"},
        BadLine{"TooLong", "scan " + std::string(kMaxLineLength, 'x'),
                "longer than 1024"}),
    [](const ::testing::TestParamInfo<BadLine>& info) {
      return std::string(info.param.name);
    });

TEST(ControlProtocolTest, ARepliesEndsAtItsStatusLine) {
  Reply reply;
  reply.data.push_back(Line{"row", {"1", "Hi there"}});
  reply.status = "typed";
  const std::string text = FormatReply(reply);
  EXPECT_EQ(text, "row 1 Hi%20there\nok typed\n");

  Reply back;
  std::string why;
  EXPECT_FALSE(TakeReplyLine("row 1 Hi%20there", &back, &why));
  EXPECT_TRUE(why.empty());
  EXPECT_TRUE(TakeReplyLine("ok typed", &back, &why));
  EXPECT_TRUE(back.ok);
  EXPECT_EQ(back.status, "typed");
  ASSERT_NE(back.Find("row"), nullptr);
  EXPECT_EQ(back.Find("row")->fields[1], "Hi there");

  Reply error;
  EXPECT_TRUE(TakeReplyLine("error the keyboard is silent", &error, &why));
  EXPECT_FALSE(error.ok);
  EXPECT_EQ(error.status, "the keyboard is silent");
  EXPECT_EQ(FormatReply(Reply::Error("bad\nline")), "error bad?line\n");
}

}  // namespace
}  // namespace vkbd::control
