#include "cli/source_lines.h"

#include <memory>

#include "cli/utf8_cp850.h"
#include "qdvc32/source_reader.h"

namespace qdv {

void SourceLines::MapCompiledFile(const std::string& compiled_path) {
  file_line_of_.clear();
  // The reader holds a large buffer: keep it off the stack.
  auto reader = std::make_unique<qdvc32::SourceReader>();
  if (!reader->Open(compiled_path)) return;
  qdvc32::SourceLine line;
  int file_line = 1;
  while (reader->ReadLine(&line)) {
    file_line_of_.push_back(file_line);
    if (line.raw.back() == '\n') ++file_line;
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
