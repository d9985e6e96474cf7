/*
 * Converts between the text of the control channel and its words, fields and replies. ParseLine
 * checks the raw line before it splits and decodes it, and FormatLine does the reverse through
 * EncodeField. FormatReply writes a reply as data lines closed by a status line; TakeReplyLine,
 * called once per line with the same Reply, gathers them again until that status line comes. The
 * parsing functions keep no state of their own and explain a failure in why.
 */
#include "vkbd/control_protocol.h"

#include <stdio.h>

#include <utility>

namespace vkbd::control {
namespace {

constexpr std::string_view kOk = "ok";
constexpr std::string_view kError = "error";

// The blank is excluded because it separates fields, and "%" because it opens an escape.
bool Plain(unsigned char c) { return c > 0x20 && c < 0x7F && c != '%'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool WordCharacter(char c) { return (c >= 'a' && c <= 'z') || c == '-'; }

}  // namespace

std::string EncodeField(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string field;
  field.reserve(bytes.size());
  for (char ch : bytes) {
    // char may be signed; without the cast a byte such as 0x81 could give a negative index into
    // kDigits. It is written as "%81".
    const auto c = static_cast<unsigned char>(ch);
    if (Plain(c)) {
      field.push_back(ch);
    } else {
      field.push_back('%');
      field.push_back(kDigits[c >> 4]);
      field.push_back(kDigits[c & 0x0F]);
    }
  }
  return field;
}

bool DecodeField(std::string_view field, std::string* bytes, std::string* why) {
  bytes->clear();
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '%') {
      bytes->push_back(field[i]);
      continue;
    }
    // A digit past the end of the field counts as -1, so a cut-off escape such as "%4" is refused
    // without reading beyond the text.
    const int high = i + 1 < field.size() ? HexValue(field[i + 1]) : -1;
    const int low = i + 2 < field.size() ? HexValue(field[i + 2]) : -1;
    if (high < 0 || low < 0) {
      *why = "a \"%\" must be followed by two hexadecimal digits";
      return false;
    }
    // "%2A" gives 2 << 4 | 10 = 42, the "*". The two digits are skipped here and the loop steps
    // past the "%".
    bytes->push_back(static_cast<char>(high << 4 | low));
    i += 2;
  }
  return true;
}

bool ParseLine(std::string_view text, Line* line, std::string* why) {
  *line = Line{};
  if (text.size() > kMaxLineLength) {
    *why = "line longer than " + std::to_string(kMaxLineLength) + " bytes";
    return false;
  }
  // This looks at the line as sent, still encoded; decoded fields may hold any byte, control
  // characters included.
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c > 0x7E) {
      char hex[8];
      snprintf(hex, sizeof hex, "0x%02X", c);
      *why = std::string("byte ") + hex +
             " in the line: only printable ASCII is sent, other bytes of a "
             "field as %XX";
      return false;
    }
  }
  const size_t blank = text.find(' ');
  // Without a blank, find gives npos and the whole line is the word. A line that starts with a
  // blank has an empty word and is refused.
  line->word = std::string(text.substr(0, blank));
  if (line->word.empty()) {
    *why = "empty command";
    return false;
  }
  for (char c : line->word) {
    if (!WordCharacter(c)) {
      *why = "a command is written in lower-case letters and \"-\"";
      return false;
    }
  }
  if (blank == std::string_view::npos) return true;
  std::string_view rest = text.substr(blank + 1);
  // Each blank starts a field, so two in a row enclose an empty one: "scan a  b" has the fields
  // "a", "" and "b". The last field is the one with no blank after it.
  while (true) {
    const size_t next = rest.find(' ');
    std::string bytes;
    if (!DecodeField(rest.substr(0, next), &bytes, why)) {
      *why = "field " + std::to_string(line->fields.size() + 1) + ": " + *why;
      return false;
    }
    line->fields.push_back(std::move(bytes));
    if (next == std::string_view::npos) return true;
    rest.remove_prefix(next + 1);
  }
}

std::string FormatLine(const Line& line) {
  std::string text = line.word;
  for (const std::string& field : line.fields) {
    text.push_back(' ');
    text += EncodeField(field);
  }
  text.push_back('\n');
  return text;
}

Reply Reply::Error(std::string message) {
  Reply reply;
  reply.ok = false;
  reply.status = std::move(message);
  return reply;
}

// Returns the first match; the pointer refers into data and is good only while data is unchanged.
const Line* Reply::Find(std::string_view word) const {
  for (const Line& line : data)
    if (line.word == word) return &line;
  return nullptr;
}

std::string FormatReply(const Reply& reply) {
  std::string text;
  for (const Line& line : reply.data) text += FormatLine(line);
  text += reply.ok ? kOk : kError;
  if (!reply.status.empty()) {
    text.push_back(' ');
    // The status is the server's own text; a byte that would break the
    // line is shown as "?".
    for (char c : reply.status)
      text.push_back(c >= 0x20 && c < 0x7F ? c : '?');
  }
  text.push_back('\n');
  return text;
}

bool TakeReplyLine(std::string_view text, Reply* reply, std::string* why) {
  why->clear();
  const std::string_view word = text.substr(0, text.find(' '));
  // These two words are tested before parsing, so no data line can be named "ok" or "error".
  if (word == kOk || word == kError) {
    reply->ok = word == kOk;
    // The message is taken as it stands, without decoding, since FormatReply writes it unencoded:
    // a "%" in it stays a "%".
    reply->status = word.size() < text.size()
                        ? std::string(text.substr(word.size() + 1))
                        : std::string();
    return true;
  }
  Line line;
  // A line that fails to parse is not added, and the false returned looks like that of a data
  // line; the caller tells them apart by why, which is emptied on entry.
  if (!ParseLine(text, &line, why)) return false;
  reply->data.push_back(std::move(line));
  return false;
}

}  // namespace vkbd::control
