/*
 * Joins arguments into one line and splits it at blanks, keeping the last fitting word of each
 * kind.
 */
#include "kdl/command_line.h"

namespace kdl {

std::string JoinArguments(const std::vector<std::string>& arguments) {
  std::string line;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) line += ' ';
    line += arguments[i];
  }
  return line;
}

CommandLineWords SplitCommandLine(std::string_view command_line) {
  CommandLineWords words;
  if (command_line.empty()) return words;
  size_t count = 0;
  for (;;) {
    const size_t blank = command_line.find(' ');
    const std::string_view word = command_line.substr(0, blank);
    // Counted before use: the 21st word is still stored, the 22nd ends the loop.
    if (++count > kMaxCommandLineWords) break;
    if (!word.empty() && word.front() == '/') {
      if (word.size() - 1 <= kMaxInterfaceWord) words.interface_word = word.substr(1);
    } else if (word.size() <= kMaxFileWord) {
      words.file_word = word;
    }
    if (blank == std::string_view::npos) break;
    // After a trailing blank this leaves an empty rest, which the next round stores as an empty
    // file word.
    command_line.remove_prefix(blank + 1);
  }
  return words;
}

}  // namespace kdl
