#include "qdvi32/serial_parameters.h"

#include <gtest/gtest.h>

#include <string_view>

namespace qdvi32 {
namespace {

using platform::Parity;

TEST(SerialParametersTest, PortNameRules) {
  const struct {
    const char* text;
    const char* name;
  } cases[] = {
      {"COM1", "COM1"},  {"COM 3", "COM3"}, {"COM 4 CHECK", "COM4"},
      {"COM12", "COM1"}, {"COM", "COM"},    {"COM2:19200,N,8", "COM2"},
      {"COM ", "COM"},
  };
  for (const auto& c : cases) EXPECT_EQ(PortName(c.text), c.name) << c.text;
}

TEST(SerialParametersTest, CopyKeepsTwentyThreeCharacters) {
  EXPECT_EQ(SerialCopy("COM1:9600,N,8 NOCHECK EXTRA TEXT"),
            "COM1:9600,N,8 NOCHECK E");
  EXPECT_EQ(SerialCopy("COM1"), "COM1");
}

TEST(SerialParametersTest, ParameterText) {
  const struct {
    std::string_view text;
    SerialParameters expected;
  } cases[] = {
      {"19200,N,8", {19200, Parity::kNone, 8}},
      {"4800,E,7,1", {4800, Parity::kEven, 7}},
      // Nothing accepted: the defaults 9600, odd, 8.
      {"1000,X,9", {9600, Parity::kOdd, 8}},
      {"", {9600, Parity::kOdd, 8}},
      {"150,N,8", {9600, Parity::kNone, 8}},
      {"0,N,8", {9600, Parity::kNone, 8}},
      {"99999999999,E", {9600, Parity::kEven, 8}},
      {"2400", {2400, Parity::kOdd, 8}},
      {"600,O,7 CHECK", {600, Parity::kOdd, 7}},
      {",E,", {9600, Parity::kEven, 8}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseParameterText(c.text), c.expected) << c.text;
  }
}

TEST(SerialParametersTest, TableEndsAfterItsTwentyFourSettings) {
  EXPECT_EQ(std::string_view(kParameterTable[5]), "4800,N,8,1");
  EXPECT_EQ(std::string_view(kParameterTable[23]), "300,N,8,1");
  EXPECT_EQ(std::string_view(kParameterTable[24]), "");
}

}  // namespace
}  // namespace qdvi32
