#include "pos/account_number.h"

#include <gtest/gtest.h>

namespace qdvpos {
namespace {

TEST(AccountNumberTest, LuhnAcceptsRealTestNumbersAndCatchesEveryTypo) {
  for (const char* valid : {"4111111111111111", "5500005555555559",
                            "378282246310005", "6011111111111117",
                            "4711000012345676", "1234567890123445"}) {
    EXPECT_TRUE(LuhnValid(valid)) << valid;
  }
  // One digit changed, two neighbours swapped, a non-digit, too short.
  for (const char* invalid : {"4111111111111112", "4711000012345678",
                              "4111111111111161", "41111111111111A1", "4",
                              ""}) {
    EXPECT_FALSE(LuhnValid(invalid)) << invalid;
  }
}

TEST(AccountNumberTest, MaskShowsSixAndFourAndHidesAtLeastSix) {
  struct Case {
    const char* digits;
    const char* masked;
  };
  for (const Case& c : {
           Case{"4111111111111111", "411111******1111"},
           Case{"4000000000000000006", "400000*********0006"},
           Case{"378282246310005", "37828******0005"},
           Case{"123456789012", "12******9012"},
           Case{"1234567890", "**********"},
       }) {
    EXPECT_EQ(MaskedAccountNumber(c.digits), c.masked) << c.digits;
  }
}

}  // namespace
}  // namespace qdvpos
