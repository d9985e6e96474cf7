#include "cli/device_arguments.h"

#include <gtest/gtest.h>

namespace qdv {
namespace {

TEST(DeviceArgumentsTest, HexBytes) {
  struct Case {
    const char* text;
    int byte;  // -1: refused
  };
  const Case kCases[] = {
      {"EF", 0xEF}, {"ef", 0xEF}, {"0xF4", 0xF4}, {"0X2b", 0x2B}, {"7", 0x07}, {"00", 0x00},
      {"", -1},     {"0x", -1},   {"100", -1},    {"0100", -1},   {"G1", -1},  {"-1", -1},
      {"+1", -1},   {"E F", -1},  {"1h", -1},
  };
  for (const Case& c : kCases) {
    uint8_t byte = 0;
    std::string error;
    const bool ok = ParseHexByte(c.text, &byte, &error);
    EXPECT_EQ(c.byte >= 0, ok) << "'" << c.text << "'";
    if (ok) {
      EXPECT_EQ(c.byte, byte) << c.text;
    } else {
      EXPECT_NE(std::string::npos, error.find(std::string("'") + c.text + "'")) << error;
    }
  }
}

TEST(DeviceArgumentsTest, CommandBytesStopAtTheFirstBadOneAndAreBounded) {
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(ParseCommandBytes({"EF", "0x10"}, &bytes, &error)) << error;
  EXPECT_EQ((std::vector<uint8_t>{0xEF, 0x10}), bytes);

  EXPECT_FALSE(ParseCommandBytes({"EF", "XY", "10"}, &bytes, &error));
  EXPECT_NE(std::string::npos, error.find("'XY'")) << error;
  EXPECT_FALSE(ParseCommandBytes({}, &bytes, &error));

  std::vector<std::string> words(kMaxCommandBytes, "00");
  EXPECT_TRUE(ParseCommandBytes(words, &bytes, &error));
  EXPECT_EQ(kMaxCommandBytes, bytes.size());
  words.push_back("00");
  EXPECT_FALSE(ParseCommandBytes(words, &bytes, &error));
}

TEST(DeviceArgumentsTest, RefreshEnd) {
  struct Case {
    const char* text;
    int64_t end;  // -1: refused
  };
  const Case kCases[] = {
      {"1000", 1000}, {"0x3E8", 1000}, {"0", 0},   {"8192", 8192}, {"0x2000", 8192},
      {"8193", -1},   {"0x2001", -1},  {"-5", -1}, {"", -1},       {"12abc", -1},
      {"0x", -1},     {"1e3", -1},     {"99999999999", -1},
  };
  for (const Case& c : kCases) {
    uint32_t end = 0;
    std::string error;
    const bool ok = ParseRefreshEnd(c.text, &end, &error);
    EXPECT_EQ(c.end >= 0, ok) << "'" << c.text << "'";
    if (ok) {
      EXPECT_EQ(c.end, end) << c.text;
    } else {
      EXPECT_NE(std::string::npos, error.find("--end")) << error;
    }
  }
}

}  // namespace
}  // namespace qdv
