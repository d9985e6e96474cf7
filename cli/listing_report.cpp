#include "cli/listing_report.h"

#include <charconv>

namespace qdv {
namespace {

constexpr std::string_view kFatalPrefix = "FATAL: ";
constexpr std::string_view kErrorPrefix = "ERROR: ";
constexpr std::string_view kCountSuffix = " error(s)";

// Splits a text into lines at '\n' (a CR before it is dropped).
class LineSplitter {
 public:
  explicit LineSplitter(std::string_view text) : text_(text) {}
  bool Next(std::string_view* line) {
    if (pos_ >= text_.size()) return false;
    size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    *line = text_.substr(pos_, end - pos_);
    if (!line->empty() && line->back() == '\r') line->remove_suffix(1);
    pos_ = end + 1;
    return true;
  }
  bool Peek(std::string_view* line) const {
    LineSplitter copy = *this;
    return copy.Next(line);
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// Reads the decimal number that starts `text` and the characters `after` it;
// false when `text` does not start so.
bool LeadingNumber(std::string_view text, std::string_view after, int* number,
                   std::string_view* rest) {
  const char* end = text.data() + text.size();
  const auto [next, ec] = std::from_chars(text.data(), end, *number);
  if (ec != std::errc() || next == text.data()) return false;
  std::string_view tail(next, static_cast<size_t>(end - next));
  if (tail.substr(0, after.size()) != after) return false;
  *rest = tail.substr(after.size());
  return true;
}

std::string ErrorMarker(int line) {
  return "ERROR (line " + std::to_string(line) + "): ";
}

// A line error whose "%03d: " prefix has been read; `rest` is the remainder
// of that listing line.
void ParseLineError(int number, std::string_view rest, LineSplitter* lines,
                    ListingReport* report) {
  ListingMessage m;
  m.line = number;
  const std::string marker = ErrorMarker(number);
  // A raw line with its line end puts the message on the next line; one
  // without it has the message at the end of its own line.
  std::string_view next;
  if (lines->Peek(&next) && next.substr(0, marker.size()) == marker) {
    lines->Next(&next);
    m.raw = rest;
    m.text = next.substr(marker.size());
  } else if (const size_t at = rest.rfind(marker); at != std::string_view::npos) {
    m.raw = rest.substr(0, at);
    m.text = rest.substr(at + marker.size());
  } else {
    m.raw = rest;
  }
  report->messages.push_back(std::move(m));
}

}  // namespace

ListingReport ParseListing(std::string_view listing) {
  ListingReport report;
  LineSplitter lines(listing);
  std::string_view line;
  while (lines.Next(&line)) {
    int number = 0;
    std::string_view rest;
    if (LeadingNumber(line, ": ", &number, &rest)) {
      ParseLineError(number, rest, &lines, &report);
    } else if (line.substr(0, kFatalPrefix.size()) == kFatalPrefix) {
      report.messages.push_back(
          {ListingMessage::kFatal, 0, "", std::string(line.substr(kFatalPrefix.size()))});
    } else if (line.substr(0, kErrorPrefix.size()) == kErrorPrefix) {
      report.messages.push_back(
          {ListingMessage::kError, 0, "", std::string(line.substr(kErrorPrefix.size()))});
    } else if (LeadingNumber(line, kCountSuffix, &number, &rest) && rest.empty()) {
      report.error_count = number;
    } else if (line == "OK") {
      report.ok = true;
    }
  }
  return report;
}

}  // namespace qdv
