// The lines of a keytable source as a compiler diagnostic names and shows
// them: the file's own line numbers and texts for the compiler's line
// numbers.
//
// The compiler counts lines as its reader delivers them, and the reader
// delivers a line longer than 199 characters in pieces, each counted as a
// line of its own. So the compiler's line 12 may be line 10 of the file; the
// map is built from the compiled text by the reader's own rule
// (common/source_line_split.h). The compiled text may be a code page 850
// conversion of the text shown: the conversion keeps every line end, so
// their line numbers agree.
#ifndef QDV_CLI_SOURCE_LINES_H_
#define QDV_CLI_SOURCE_LINES_H_

#include <string>
#include <string_view>
#include <vector>

namespace qdv {

class SourceLines {
 public:
  // Maps the line numbers of `compiled`, the text the compiler read, as the
  // compiler counts them.
  void MapCompiledText(std::string_view compiled);

  // Keeps the content of the file shown to the user.
  void SetShownText(std::string_view text);

  // The file line (1-based) of the compiler's line `compiler_line`; the
  // number itself when the map does not know it.
  int FileLine(int compiler_line) const;

  // The text of file line `line` for a terminal: UTF-8 (a shown text that is
  // not UTF-8 is taken as code page 850), without its line end, control
  // characters other than tabs as '?'. Empty when the line does not exist.
  std::string Text(int line) const;

 private:
  std::vector<int> file_line_of_;  // index: compiler line - 1
  std::vector<std::string> lines_;  // the shown text's lines, as UTF-8
};

}  // namespace qdv

#endif  // QDV_CLI_SOURCE_LINES_H_
