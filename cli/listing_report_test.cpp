/*
 * Feeds literal listings to ParseListing and checks the messages, count and OK flag it returns.
 * Together the cases cover both layouts of a line error, messages without a line number, and lines
 * the parser passes over.
 */
#include "cli/listing_report.h"

#include <gtest/gtest.h>

namespace qdv {
namespace {

TEST(ParseListingTest, ReadsLineErrorsAndTheCount) {
  const ListingReport report = ParseListing(
      "002: A01 +X \"a\"\nERROR (line 2): unknown layer chracter\n"
      "014: TYPE VZ\nERROR (line 14): unknown type\n"
      "1234: A01 \"a\"\nERROR (line 1234): multiple keyassignment\n"
      "3 error(s)\n");
  ASSERT_EQ(3u, report.messages.size());
  EXPECT_EQ(ListingMessage::kLineError, report.messages[0].kind);
  EXPECT_EQ(2, report.messages[0].line);
  EXPECT_EQ("A01 +X \"a\"", report.messages[0].raw);
  EXPECT_EQ("unknown layer chracter", report.messages[0].text);
  EXPECT_EQ(14, report.messages[1].line);
  EXPECT_EQ("unknown type", report.messages[1].text);
  EXPECT_EQ(1234, report.messages[2].line);
  // The count comes from the closing line, not from the number of messages collected.
  EXPECT_EQ(3, report.error_count);
  EXPECT_FALSE(report.ok);
}

// The last line of a source has no line end, so its message follows on the
// same listing line; two errors of one line each repeat the raw line.
TEST(ParseListingTest, ReadsARawLineWithoutItsLineEnd) {
  // The line after the first error starts with "007: ", not with the marker, so the parser
  // searches the first line itself and splits it there: "MOD +XY" before the marker, the message
  // after it.
  const ListingReport report = ParseListing(
      "007: MOD +XYERROR (line 7): unknown parameter\n"
      "007: MOD +XYERROR (line 7): unknown sign '+-'\n"
      "2 error(s)\n");
  ASSERT_EQ(2u, report.messages.size());
  EXPECT_EQ(7, report.messages[1].line);
  EXPECT_EQ("MOD +XY", report.messages[1].raw);
  EXPECT_EQ("unknown parameter", report.messages[0].text);
  EXPECT_EQ("unknown sign '+-'", report.messages[1].text);
  EXPECT_EQ(2, report.error_count);
}

TEST(ParseListingTest, ReadsMessagesWithoutALine) {
  struct Case {
    const char* listing;
    ListingMessage::Kind kind;
    const char* text;
  };
  // Some listings lack a final line break, which the last line does not need. In the last case the
  // indented second line fits no known form and adds no message.
  const Case kCases[] = {
      {"FATAL: 'keys.qdf' not found\n", ListingMessage::kFatal, "'keys.qdf' not found"},
      {"ERROR: Nothing to do!", ListingMessage::kError, "Nothing to do!"},
      {"FATAL: qdv-file to long\n", ListingMessage::kFatal, "qdv-file to long"},
      {"FATAL: can't open file 'x/keys.qdv'", ListingMessage::kFatal,
       "can't open file 'x/keys.qdv'"},
      {"ERROR: filename expected\n  qdvc <filename[.qdf]>", ListingMessage::kError,
       "filename expected"},
  };
  for (const Case& c : kCases) {
    const ListingReport report = ParseListing(c.listing);
    ASSERT_EQ(1u, report.messages.size()) << c.listing;
    EXPECT_EQ(c.kind, report.messages[0].kind) << c.listing;
    EXPECT_EQ(c.text, report.messages[0].text) << c.listing;
    // Without a closing count the field keeps its initial -1, which sets it apart from a reported
    // count of 0.
    EXPECT_EQ(-1, report.error_count);
  }
}

TEST(ParseListingTest, ReadsSuccessAndSkipsWhatItDoesNotKnow) {
  EXPECT_TRUE(ParseListing("OK\n").ok);
  // "12 apples" starts with a number, but neither ": " nor " error(s)" follows it; ": 5" has no
  // number in front. Both are skipped like the plain word and the empty line.
  const ListingReport odd = ParseListing("hello\n12 apples\n: 5\n\n");
  EXPECT_TRUE(odd.messages.empty());
  EXPECT_EQ(-1, odd.error_count);
  EXPECT_FALSE(odd.ok);
}

}  // namespace
}  // namespace qdv
