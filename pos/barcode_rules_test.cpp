// Real-world codes through the classification: the retail symbologies by
// length and check digit, and the rules a keytable's or scanner's prefix
// and suffix call for.
#include "pos/barcode_rules.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace qdvpos {
namespace {

struct CodeCase {
  const char* name;
  const char* text;
  int32_t symbology;
  int32_t check;
};

void PrintTo(const CodeCase& c, std::ostream* os) { *os << c.name; }

const CodeCase kCodes[] = {
    {"Ean13Stabilo", "4006381333931", QDVPOS_SYMBOLOGY_EAN13, QDVPOS_CHECK_OK},
    {"Ean13Isbn", "9780306406157", QDVPOS_SYMBOLOGY_EAN13, QDVPOS_CHECK_OK},
    {"Ean13Gs1Example", "5901234123457", QDVPOS_SYMBOLOGY_EAN13, QDVPOS_CHECK_OK},
    {"Ean13WrongCheckDigit", "4006381333932", QDVPOS_SYMBOLOGY_EAN13, QDVPOS_CHECK_WRONG},
    {"UpcA", "036000291452", QDVPOS_SYMBOLOGY_UPCA, QDVPOS_CHECK_OK},
    {"UpcA2", "012345678905", QDVPOS_SYMBOLOGY_UPCA, QDVPOS_CHECK_OK},
    {"UpcAWrongCheckDigit", "036000291453", QDVPOS_SYMBOLOGY_UPCA, QDVPOS_CHECK_WRONG},
    {"Ean8", "96385074", QDVPOS_SYMBOLOGY_EAN8, QDVPOS_CHECK_OK},
    {"Ean8Second", "40170725", QDVPOS_SYMBOLOGY_EAN8, QDVPOS_CHECK_OK},
    {"Ean8WrongCheckDigit", "96385075", QDVPOS_SYMBOLOGY_EAN8, QDVPOS_CHECK_WRONG},
    {"UpcE", "04252614", QDVPOS_SYMBOLOGY_UPCE, QDVPOS_CHECK_OK},
    // Valid as both: the number system digit makes it UPC-E.
    {"UpcEThatIsAlsoAnEan8", "01234565", QDVPOS_SYMBOLOGY_UPCE, QDVPOS_CHECK_OK},
    {"Ean8WithLeadingZero", "04252610", QDVPOS_SYMBOLOGY_EAN8, QDVPOS_CHECK_OK},
    {"UpcEWrongCheckDigit", "04252615", QDVPOS_SYMBOLOGY_UPCE, QDVPOS_CHECK_WRONG},
    {"Code39Text", "ABC-123", QDVPOS_SYMBOLOGY_UNKNOWN, QDVPOS_CHECK_NONE},
    {"FiveDigits", "12345", QDVPOS_SYMBOLOGY_UNKNOWN, QDVPOS_CHECK_NONE},
    {"Ean13WithTrailingBlank", "4006381333931 ", QDVPOS_SYMBOLOGY_UNKNOWN, QDVPOS_CHECK_NONE},
    {"Empty", "", QDVPOS_SYMBOLOGY_UNKNOWN, QDVPOS_CHECK_NONE},
};

class BarcodeByLengthTest : public ::testing::TestWithParam<CodeCase> {};

TEST_P(BarcodeByLengthTest, SymbologyAndCheckDigit) {
  const CodeCase& c = GetParam();
  BarcodeRules none;
  QdvposBarcode barcode;
  EXPECT_EQ(none.Classify(c.text, &barcode), c.symbology);
  EXPECT_EQ(barcode.check_digit, c.check);
  EXPECT_STREQ(barcode.text, c.text);
  EXPECT_STREQ(barcode.raw, c.text);
  EXPECT_EQ(barcode.symbology_name, SymbologyName(c.symbology));
}

INSTANTIATE_TEST_SUITE_P(RealWorldCodes, BarcodeByLengthTest,
                         ::testing::ValuesIn(kCodes),
                         [](const ::testing::TestParamInfo<CodeCase>& info) {
                           return std::string(info.param.name);
                         });

class BarcodeRulesTest : public ::testing::Test {
 protected:
  QdvposBarcode Classify(const char* raw) {
    QdvposBarcode barcode;
    rules_.Classify(raw, &barcode);
    return barcode;
  }
  BarcodeRules rules_;
};

TEST_F(BarcodeRulesTest, APrefixNamesTheSymbologyAndIsTakenOff) {
  ASSERT_EQ(rules_.Add("]C1", "", QDVPOS_SYMBOLOGY_NAMED, "Code 128"), QDVPOS_OK);
  const QdvposBarcode barcode = Classify("]C1ABC-123");
  EXPECT_EQ(barcode.symbology, QDVPOS_SYMBOLOGY_NAMED);
  EXPECT_STREQ(barcode.symbology_name, "Code 128");
  EXPECT_STREQ(barcode.text, "ABC-123");
  EXPECT_STREQ(barcode.raw, "]C1ABC-123");
  EXPECT_EQ(barcode.check_digit, QDVPOS_CHECK_NONE);
  // Without the prefix the rule does not apply.
  EXPECT_EQ(Classify("ABC-123").symbology, QDVPOS_SYMBOLOGY_UNKNOWN);
}

TEST_F(BarcodeRulesTest, ARuleNamingEanVerifiesItsCheckDigitAndForm) {
  ASSERT_EQ(rules_.Add("]E0", "", QDVPOS_SYMBOLOGY_EAN13, ""), QDVPOS_OK);
  ASSERT_EQ(rules_.Add("]E4", "", QDVPOS_SYMBOLOGY_EAN8, ""), QDVPOS_OK);
  QdvposBarcode barcode = Classify("]E04006381333931");
  EXPECT_EQ(barcode.symbology, QDVPOS_SYMBOLOGY_EAN13);
  EXPECT_EQ(barcode.check_digit, QDVPOS_CHECK_OK);
  EXPECT_STREQ(barcode.symbology_name, "EAN-13");
  EXPECT_EQ(Classify("]E04006381333932").check_digit, QDVPOS_CHECK_WRONG);
  // An EAN-8 rule decides the eight digits a UPC-E would otherwise take.
  barcode = Classify("]E401234565");
  EXPECT_EQ(barcode.symbology, QDVPOS_SYMBOLOGY_EAN8);
  EXPECT_EQ(barcode.check_digit, QDVPOS_CHECK_OK);
  EXPECT_EQ(Classify("]E44006381333931").check_digit, QDVPOS_CHECK_INVALID);
}

TEST_F(BarcodeRulesTest, AnUnknownRuleOnlyTakesItsAffixesOff) {
  ASSERT_EQ(rules_.Add("*", "#", QDVPOS_SYMBOLOGY_UNKNOWN, ""), QDVPOS_OK);
  const QdvposBarcode barcode = Classify("*4006381333931#");
  EXPECT_EQ(barcode.symbology, QDVPOS_SYMBOLOGY_EAN13);
  EXPECT_STREQ(barcode.text, "4006381333931");
}

TEST_F(BarcodeRulesTest, TheLongestMatchWinsAndAnEmptyRuleNamesEveryCode) {
  ASSERT_EQ(rules_.Add("]", "", QDVPOS_SYMBOLOGY_NAMED, "AIM"), QDVPOS_OK);
  ASSERT_EQ(rules_.Add("]C1", "", QDVPOS_SYMBOLOGY_NAMED, "Code 128"), QDVPOS_OK);
  ASSERT_EQ(rules_.Add("", "", QDVPOS_SYMBOLOGY_NAMED, "Code 39"), QDVPOS_OK);
  EXPECT_STREQ(Classify("]C1X").symbology_name, "Code 128");
  EXPECT_STREQ(Classify("]Q1X").symbology_name, "AIM");
  EXPECT_STREQ(Classify("4006381333931").symbology_name, "Code 39");
}

TEST_F(BarcodeRulesTest, BadRulesAreRefused) {
  EXPECT_EQ(rules_.Add("]", "", QDVPOS_SYMBOLOGY_NAMED, ""), QDVPOS_ERR_ARGUMENT);
  EXPECT_EQ(rules_.Add(std::string(32, 'x'), "", QDVPOS_SYMBOLOGY_EAN13, ""),
            QDVPOS_ERR_ARGUMENT);
  EXPECT_EQ(rules_.Add("]", "", 9, ""), QDVPOS_ERR_ARGUMENT);
  for (int i = 0; i < QDVPOS_MAX_BARCODE_RULES; ++i)
    ASSERT_EQ(rules_.Add(std::to_string(i), "", QDVPOS_SYMBOLOGY_UNKNOWN, ""), QDVPOS_OK);
  EXPECT_EQ(rules_.Add("x", "", QDVPOS_SYMBOLOGY_UNKNOWN, ""), QDVPOS_ERR_RULES_FULL);
  rules_.Clear();
  EXPECT_EQ(rules_.Add("x", "", QDVPOS_SYMBOLOGY_UNKNOWN, ""), QDVPOS_OK);
}

}  // namespace
}  // namespace qdvpos
