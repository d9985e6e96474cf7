// The line protocol of the virtual keyboard's control channel (the socket
// a process with a virtual keyboard listens on, control_server.h): how a
// line is split into its word and fields, how a field carries any bytes,
// and how a reply ends. The README documents the commands.
//
//   - A line is at most kMaxLineLength bytes before its "\n" (a "\r" before
//     the "\n" is dropped), all of them printable ASCII (0x20-0x7E).
//   - It is a word (lower-case letters and "-") and, after single blanks,
//     its fields. A field is percent-encoded: the bytes 0x21-0x7E but "%"
//     stand for themselves, every other byte is "%" and two hexadecimal
//     digits ("%20" a blank, "%25" the "%"); so a field holds no blank and
//     may be empty ("scan " has one empty field, "scan" none). Texts in
//     fields are in the keyboard's code page (850).
//   - Every request gets one reply: data lines (each a word and fields as
//     above), then one status line: "ok", "ok WORD", or "error MESSAGE"
//     (the message is plain printable ASCII, not encoded). Requests on one
//     connection are answered in order.
//
// Pure functions and plain data; no threads.
#ifndef QDV_VKBD_CONTROL_PROTOCOL_H_
#define QDV_VKBD_CONTROL_PROTOCOL_H_

#include <stddef.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/calling_convention.h"

namespace vkbd::control {

constexpr size_t kMaxLineLength = 1024;
constexpr int kProtocolVersion = 1;

struct QDV_EXPORT Line {
  std::string word;
  std::vector<std::string> fields;  // decoded

  friend bool operator==(const Line&, const Line&) = default;
};

// The field that carries `bytes`.
QDV_EXPORT std::string EncodeField(std::string_view bytes);
// The bytes a field carries. False, with `why`, for a "%" that is not
// followed by two hexadecimal digits.
QDV_EXPORT bool DecodeField(std::string_view field, std::string* bytes,
                            std::string* why);

// A line without its "\n" (and "\r"): its word and decoded fields. False,
// with `why` (a sentence for an error line), when it breaks the rules above.
QDV_EXPORT bool ParseLine(std::string_view text, Line* line, std::string* why);
// The text of `line` with its "\n".
QDV_EXPORT std::string FormatLine(const Line& line);

struct QDV_EXPORT Reply {
  std::vector<Line> data;
  bool ok = true;
  // After "ok": its word (may be empty); after "error": the message.
  std::string status;

  static Reply Error(std::string message);
  const Line* Find(std::string_view word) const;
};

// Every line of `reply`, the status line last.
QDV_EXPORT std::string FormatReply(const Reply& reply);

// Takes one line of a reply (without "\n") into `reply`. Returns true once
// it was the status line; false for a data line, or with `why` set when the
// line is neither.
QDV_EXPORT bool TakeReplyLine(std::string_view text, Reply* reply,
                              std::string* why);

}  // namespace vkbd::control

#endif  // QDV_VKBD_CONTROL_PROTOCOL_H_
