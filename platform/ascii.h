// ASCII text helpers for every room: the readers of INI-style files
// (settings, profile, the virtual keyboard's settings), names of libraries,
// interfaces and languages. Header only (inline), so a room that uses them
// links nothing for them.
//
// Names compare ignoring ASCII case only: files are read as bytes, whatever
// the locale of the process.
#ifndef QDV_PLATFORM_ASCII_H_
#define QDV_PLATFORM_ASCII_H_

#include <string>
#include <string_view>

namespace platform::ascii {

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

inline char ToLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ToLower(c);
  return out;
}

inline bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ToLower(a[i]) != ToLower(b[i])) return false;
  }
  return true;
}

inline bool StartsWithIgnoringCase(std::string_view text,
                                   std::string_view prefix) {
  return text.size() >= prefix.size() &&
         EqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

inline bool EndsWithIgnoringCase(std::string_view text,
                                 std::string_view suffix) {
  return text.size() >= suffix.size() &&
         EqualsIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
}

inline std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Splits off the next line of `text`, without its line feed and without a
// carriage return before it.
inline std::string_view NextLine(std::string_view* text) {
  size_t end = text->find('\n');
  std::string_view line = text->substr(0, end);
  text->remove_prefix(end == std::string_view::npos ? text->size() : end + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Drops a UTF-8 byte order mark, which Linux editors may write.
inline std::string_view SkipByteOrderMark(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return text;
}

}  // namespace platform::ascii

#endif  // QDV_PLATFORM_ASCII_H_
