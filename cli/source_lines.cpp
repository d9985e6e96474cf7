/*
 * Answers two lookups, from a compiler line to a file line and from a file line to printable text.
 * Each has its own table, rebuilt whole by its own setter, so the setters may run in either order.
 * A number outside a table gets a fallback value, not an error.
 */
#include "cli/source_lines.h"

#include "cli/utf8_cp850.h"
#include "common/source_line_split.h"

namespace qdv {

void SourceLines::MapCompiledText(std::string_view compiled) {
  file_line_of_.clear();
  int file_line = 1;
  for (;;) {
    const SourceLineSplit line = SplitSourceLine(compiled);
    if (line.has_line()) file_line_of_.push_back(file_line);
    if (line.line_end) ++file_line;
    if (line.end_of_file) return;
    compiled.remove_prefix(line.consumed);
  }
}

void SourceLines::SetShownText(std::string_view text) {
  lines_.clear();
  const bool utf8 = ScanEncoding(text).encoding != TextEncoding::kNotUtf8;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(pos, end - pos);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    std::string shown = utf8 ? std::string(raw) : Cp850ToUtf8(raw);
    for (char& c : shown) {
      // Unsigned, so that UTF-8 bytes from 0x80 up don't compare as negative and turn into '?'.
      const unsigned char u = static_cast<unsigned char>(c);
      if ((u < 0x20 && c != '\t') || u == 0x7F) c = '?';
    }
    lines_.push_back(std::move(shown));
    pos = end + 1;
  }
}

int SourceLines::FileLine(int compiler_line) const {
  if (compiler_line >= 1 && static_cast<size_t>(compiler_line) <= file_line_of_.size()) {
    return file_line_of_[compiler_line - 1];
  }
  return compiler_line;
}

std::string SourceLines::Text(int line) const {
  if (line < 1 || static_cast<size_t>(line) > lines_.size()) return {};
  return lines_[line - 1];
}

}  // namespace qdv
