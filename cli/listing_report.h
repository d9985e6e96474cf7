// Reading the keytable compiler's listing file back: the errors it reports,
// each with the number and raw text of its source line, its other messages
// and its closing error count.
//
// The listing holds, per error, "%03d: %s" with the raw line as read (its
// line end included when it had one) and then "ERROR (line %d): %s\n"; a
// raw line without a line end (the last line of a source, or one cut at a
// NUL byte) puts both on one line of the listing, which the parser handles.
// Messages without a line are "FATAL: ..." and "ERROR: ..."; a compilation
// with errors closes with "%d error(s)\n", a good one with "OK\n". Lines
// that fit none of these are skipped, so any text parses.
#ifndef QDV_CLI_LISTING_REPORT_H_
#define QDV_CLI_LISTING_REPORT_H_

#include <string>
#include <string_view>
#include <vector>

namespace qdv {

struct ListingMessage {
  enum Kind { kLineError, kFatal, kError };
  Kind kind = kLineError;
  int line = 0;      // kLineError: the compiler's line number
  std::string raw;   // kLineError: the source line as read, without its end
  std::string text;  // the message, without "FATAL: " or "ERROR: "
};

struct ListingReport {
  std::vector<ListingMessage> messages;  // in listing order
  int error_count = -1;                  // from "%d error(s)"; -1 if absent
  bool ok = false;                       // the listing says "OK"
};

ListingReport ParseListing(std::string_view listing);

}  // namespace qdv

#endif  // QDV_CLI_LISTING_REPORT_H_
