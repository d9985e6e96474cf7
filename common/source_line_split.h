// Where the keytable compiler's source reader ends each line it counts: the
// one rule by which the compiler numbers the lines of a source and by which
// the command line maps those numbers back to the lines of the file.
//
// A source is read as a text file of the DOS world:
//   - a line ends at LF, and a CR LF pair is one line end (a lone CR is
//     text);
//   - a line holds at most 199 characters: a longer physical line is read
//     in pieces of 199, each counted as a line of its own (a line end that
//     directly follows a full piece still belongs to it);
//   - the byte 0x1A (Ctrl-Z, the DOS end-of-file mark) ends the file:
//     whatever text stands before it on its line is the last line, and
//     nothing after it is read, as a text-mode reader on DOS and Windows
//     stops there.
//
// SplitSourceLine looks at the unread input and says how long the next line
// is. It needs to see kSourceLineLookahead bytes, or the whole rest of the
// input when less is left: the end of `input` is taken as the end of the
// file.
//
// A pure function on bytes; it never reads outside `input`.
#ifndef QDV_COMMON_SOURCE_LINE_SPLIT_H_
#define QDV_COMMON_SOURCE_LINE_SPLIT_H_

#include <stddef.h>

#include <string_view>

namespace qdv {

inline constexpr size_t kMaxSourceLineText = 199;
inline constexpr char kEndOfFileMark = '\x1A';
// A full piece, then CR LF.
inline constexpr size_t kSourceLineLookahead = kMaxSourceLineText + 2;

struct SourceLineSplit {
  size_t text = 0;           // bytes of the line's text, its end not counted
  size_t consumed = 0;       // bytes the line takes, its end included
  bool line_end = false;     // the line ended at LF or CR LF
  bool end_of_file = false;  // no line follows this one

  // Whether there is a line at all (an empty input, or an end-of-file mark
  // at the very start, has none).
  constexpr bool has_line() const { return text > 0 || line_end; }
};

constexpr SourceLineSplit SplitSourceLine(std::string_view input) {
  SourceLineSplit line;
  for (size_t i = 0;; ++i) {
    if (i == input.size() || input[i] == kEndOfFileMark) {
      line.text = line.consumed = i;
      line.end_of_file = true;
      return line;
    }
    const bool crlf = input[i] == '\r' && i + 1 < input.size() && input[i + 1] == '\n';
    if (input[i] == '\n' || crlf) {
      line.text = i;
      line.consumed = i + (crlf ? 2 : 1);
      line.line_end = true;
      return line;
    }
    if (i == kMaxSourceLineText) {
      line.text = line.consumed = i;
      return line;
    }
  }
}

}  // namespace qdv

#endif  // QDV_COMMON_SOURCE_LINE_SPLIT_H_
