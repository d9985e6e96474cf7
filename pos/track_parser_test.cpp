// Tracks as card readers deliver them, valid and broken, through the
// parser: every field of a valid track, the status and the reason (track,
// field, character) of a broken one, and never a field of a broken one.
#include "pos/track_parser.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace qdvpos {
namespace {

struct TrackCase {
  const char* name;
  int track;
  std::string text;
  int32_t status;
  // A valid track's fields; for a broken one `reason` is the whole reason.
  const char* account_number = "";
  const char* expiry = "";
  const char* service_code = "";
  const char* discretionary = "";
  const char* surname = "";
  const char* first_name = "";
  const char* middle_name = "";
  const char* title = "";
  const char* reason = "";
};

void PrintTo(const TrackCase& c, std::ostream* os) { *os << c.name; }

TrackCase Valid(const char* name, int track, std::string text,
                const char* account_number, const char* expiry = "",
                const char* service_code = "", const char* discretionary = "",
                const char* surname = "", const char* first_name = "",
                const char* middle_name = "", const char* title = "") {
  return {name, track, std::move(text), QDVPOS_TRACK_OK, account_number,
          expiry, service_code, discretionary, surname, first_name,
          middle_name, title, ""};
}

TrackCase Broken(const char* name, int track, std::string text,
                 int32_t status, const char* reason) {
  TrackCase c{name, track, std::move(text), status};
  c.reason = reason;
  return c;
}

const TrackCase kCases[] = {
    // ---- valid, in the three framings
    Valid("Track1WithSentinelsAndLrc", 1,
     "%B4111111111111111^MUSTERMANN/ERIKA Q^2912101000000000000?K",
     "4111111111111111", "2912", "101", "000000000000",
     "MUSTERMANN", "ERIKA", "Q"),
    Valid("Track1WithSentinels", 1, "%B5500005555555559^DOE/JOHN A.DR^2512201?",
     "5500005555555559", "2512", "201", "", "DOE", "JOHN", "A",
     "DR"),
    Valid("Track1WithoutSentinels", 1, "B5500005555555559^DOE/JOHN A.DR^2512201",
     "5500005555555559", "2512", "201", "", "DOE", "JOHN", "A",
     "DR"),
    Valid("Track2WithSentinelsAndLrc", 2, ";4111111111111111=29121010000000000?4",
     "4111111111111111", "2912", "101", "0000000000"),
    Valid("Track2WithSentinels", 2, ";5500005555555559=2512201?",
     "5500005555555559", "2512", "201"),
    Valid("Track2WithoutSentinels", 2, "5500005555555559=2512201",
     "5500005555555559", "2512", "201"),
    // ---- names with '/' and blanks, fields left out
    Valid("NameWithBlanksAndNoExpiryOrServiceCode", 1,
     "%B378282246310005^O BRIEN/MARY ANNE^^^?Z",
     "378282246310005", "", "", "", "O BRIEN", "MARY", "ANNE"),
    Valid("NamePaddedWithBlanks", 1,
     "%B4111111111111111^SMITH/JOHN            ^2912101?",
     "4111111111111111", "2912", "101", "", "SMITH", "JOHN"),
    Valid("CompanyNameWithoutSlash", 1, "%B4111111111111111^ACME CORP^2912101?",
     "4111111111111111", "2912", "101", "", "ACME CORP"),
    Valid("SecondSlashBelongsToTheGivenNames", 1,
     "%B4111111111111111^LEE/ANN/MARIE^2912101?",
     "4111111111111111", "2912", "101", "", "LEE", "ANN/MARIE"),
    Valid("BlanksBetweenTheDigitsOfTrack1", 1,
     "%B3782 822463 10005^DOE/JO^2912101?", "378282246310005",
     "2912", "101", "", "DOE", "JO"),
    Valid("Track2EndingAfterItsExpiry", 2, ";4111111111111111=2912?",
          "4111111111111111", "2912"),
    Valid("Track2WithoutExpiry", 2, ";6011111111111117==?4",
     "6011111111111117"),
    // ---- broken
    Broken("WrongLrcOnTrack1", 1,
     "%B4111111111111111^MUSTERMANN/ERIKA Q^2912101000000000000?L",
     QDVPOS_TRACK_BAD_LRC,
     "track 1: the LRC character at position 59 does not match the "
               "track (a misread)"),
    Broken("WrongLrcOnTrack2", 2, ";4111111111111111=29121010000000000?5",
     QDVPOS_TRACK_BAD_LRC,
     "track 2: the LRC character at position 37 does not match the "
               "track (a misread)"),
    Broken("LetterInTrack1Number", 1, "%B41111X1111111111^DOE/JOHN^2912101?",
     QDVPOS_TRACK_BAD_FIELD,
     "track 1: account number: 'X' at position 8 is not a digit"),
    Broken("LetterInTrack2Number", 2, ";41111A1111111111=2912101?",
     QDVPOS_TRACK_BAD_CHARACTER,
     "track 2: account number: 'A' at position 7 is not a digit"),
    Broken("NoSeparatorAfterTrack2Number", 2, ";41111111111111112912101?",
     QDVPOS_TRACK_BAD_FIELD,
     "track 2: account number: more than 19 digits"),
    Broken("NoSeparatorAfterShortTrack2Number", 2, ";4111111111111111?",
     QDVPOS_TRACK_MISSING_SEPARATOR,
     "track 2: no field separator '=' after the account number"),
    Broken("NoSeparatorAfterTrack1Name", 1, "%B4111111111111111^DOE/JOHN 2912101?",
     QDVPOS_TRACK_MISSING_SEPARATOR,
     "track 1: no field separator '^' after the name"),
    Broken("LuhnFailure", 2, ";4111111111111112=2912101?",
     QDVPOS_TRACK_BAD_CHECK_DIGIT,
     "track 2: account number: its check digit is wrong (Luhn)"),
    Broken("FormatCodeNotB", 1, "%A4111111111111111^DOE/JOHN^2912101?",
     QDVPOS_TRACK_UNKNOWN_FORMAT,
     "track 1: format code: 'A' at position 2 is not B; only format B "
               "(financial cards) is read"),
    Broken("LowerCaseLetterInName", 1, "%B4111111111111111^Doe/JOHN^2912101?",
     QDVPOS_TRACK_BAD_CHARACTER,
     "track 1: name: 'o' at position 21 is not in the track 1 "
               "character set"),
    Broken("NameTooLong", 1,
     "%B4111111111111111^ABCDEFGHIJKLMNOPQRSTUVWXYZA^2912101?",
     QDVPOS_TRACK_BAD_FIELD,
     "track 1: name: 27 characters; 2 to 26 expected"),
    Broken("MonthThirteen", 2, ";4111111111111111=2913101?", QDVPOS_TRACK_BAD_FIELD,
     "track 2: expiry: month 13; 01 to 12 expected"),
    Broken("TrackEndsInTheExpiry", 2, ";4111111111111111=29?",
     QDVPOS_TRACK_BAD_FIELD,
     "track 2: expiry: the track ends after 2 of its 4 digits"),
    Broken("NumberTooShort", 2, ";41111111111=2912101?", QDVPOS_TRACK_BAD_FIELD,
     "track 2: account number: 11 digits; 12 to 19 expected"),
    Broken("StartSentinelWithoutEnd", 2, ";4111111111111111=2912101",
     QDVPOS_TRACK_BAD_SENTINEL,
     "track 2: start sentinel ';' without an end sentinel '?'"),
    Broken("EndSentinelWithoutStart", 1, "B4111111111111111^DOE/JOHN^2912101?",
     QDVPOS_TRACK_BAD_SENTINEL,
     "track 1: end sentinel '?' at position 35 without a start "
               "sentinel '%'"),
    Broken("MoreThanTheLrcAfterTheEnd", 2, ";4111111111111111=2912101?44",
     QDVPOS_TRACK_BAD_SENTINEL,
     "track 2: 2 characters after the end sentinel; only the LRC may "
               "follow it"),
    Broken("Track2TooLong", 2, ";4111111111111111=29121010000000000000000?",
     QDVPOS_TRACK_TOO_LONG,
     "track 2: 42 characters; a track 2 holds at most 40"),
    Broken("Empty", 1, "", QDVPOS_TRACK_EMPTY, "track 1: no characters"),
    Broken("SentinelsOnly", 2, ";?", QDVPOS_TRACK_EMPTY,
     "track 2: no characters between the sentinels"),
    Broken("ControlCharacterInDiscretionaryData", 2, ";4111111111111111=2912101\x01?",
     QDVPOS_TRACK_BAD_CHARACTER,
     "track 2: discretionary data: byte 0x01 at position 26 is not in "
               "the track 2 character set"),
};

class TrackParserTest : public ::testing::TestWithParam<TrackCase> {};

TEST_P(TrackParserTest, FieldsOrReason) {
  const TrackCase& c = GetParam();
  ParsedTrack parsed;
  const TrackFailure failure = c.track == 1 ? ParseTrack1(c.text, &parsed)
                                            : ParseTrack2(c.text, &parsed);
  QdvposTrack record;
  FillTrackRecord(failure, parsed, &record);
  EXPECT_EQ(record.status, c.status) << record.reason;
  EXPECT_STREQ(record.reason, c.reason);
  EXPECT_STREQ(record.account_number, c.account_number);
  EXPECT_STREQ(record.expiry, c.expiry);
  EXPECT_STREQ(record.service_code, c.service_code);
  EXPECT_STREQ(record.discretionary, c.discretionary);
  EXPECT_STREQ(record.surname, c.surname);
  EXPECT_STREQ(record.first_name, c.first_name);
  EXPECT_STREQ(record.middle_name, c.middle_name);
  EXPECT_STREQ(record.title, c.title);
  if (failure.failed()) {
    EXPECT_TRUE(parsed.account_number.empty() && parsed.name.surname.empty())
        << "a broken track leaves nothing behind";
    EXPECT_EQ(record.masked_account_number[0], '\0');
  }
}

INSTANTIATE_TEST_SUITE_P(Tracks, TrackParserTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TrackCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(TrackRecordTest, AValidTrackCarriesItsMaskedNumber) {
  ParsedTrack parsed;
  QdvposTrack record;
  FillTrackRecord(ParseTrack2(";4111111111111111=2912101?", &parsed), parsed,
                  &record);
  EXPECT_STREQ(record.masked_account_number, "411111******1111");
}

}  // namespace
}  // namespace qdvpos
