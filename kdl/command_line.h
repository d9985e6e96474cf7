// The words of kdl's command line: which interface and which file the
// technician named when starting the program.
//
// Windows handed the program one command line; on Linux the arguments after
// the program name (those Qt did not take for itself, such as -platform)
// are joined with single blanks into that line again, so an argument that
// holds a blank counts as two words, as it did there. The line is split at
// every blank character and nothing else: tabs and quotes have no meaning,
// and two blanks in a row, or a blank at the end, make an empty word. A word
// that begins with "/" sets the interface word to the rest of it; any other
// word, the empty one included, sets the file word. A later word of a kind
// replaces an earlier one.
//
// On Windows the program kept the words in fixed buffers: 21 words, an
// interface word of 40 characters and a file word of 260. Words after the
// 21st are ignored, and so is a word too long for its buffer (the earlier
// word of that kind stays): a name cut short could name another file.
//
// Pure functions; any thread.
#ifndef QDV_KDL_COMMAND_LINE_H_
#define QDV_KDL_COMMAND_LINE_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kdl {

inline constexpr size_t kMaxCommandLineWords = 21;
inline constexpr size_t kMaxInterfaceWord = 40;  // characters, as bytes
inline constexpr size_t kMaxFileWord = 260;

struct CommandLineWords {
  std::string interface_word;  // without its "/"
  std::string file_word;
};

// The arguments after the program name joined by single blanks.
std::string JoinArguments(const std::vector<std::string>& arguments);

// The words of `command_line` by the rules above; an empty line gives none.
CommandLineWords SplitCommandLine(std::string_view command_line);

}  // namespace kdl

#endif  // QDV_KDL_COMMAND_LINE_H_
