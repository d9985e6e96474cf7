#include "qdvc32/source_reader.h"

namespace qdvc32 {
namespace {

bool IsWordChar(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Copies a quoted text starting at raw[i] (the opening quote) into `out`,
// keeping case and blanks; a backslash and the character after it travel
// together. Without a closing quote the text runs to the end of the line,
// line end included. Returns the index after the text.
size_t CopyQuoted(const std::string& raw, size_t i, size_t end, size_t budget,
                  std::string& out) {
  out.push_back(raw[i++]);
  while (i < end && out.size() < budget) {
    const char c = raw[i++];
    out.push_back(c);
    if (c == '"') break;
    if (c == '\\' && i < end && out.size() < budget) out.push_back(raw[i++]);
  }
  return i;
}

}  // namespace

void NormaliseLine(const std::string& raw, SourceLine* line) {
  line->first_word.clear();
  line->rest.clear();
  // The text ends at a NUL byte, as it would for any C string reader.
  const size_t end = raw.find('\0') == std::string::npos ? raw.size() : raw.find('\0');
  size_t i = 0;
  while (i < end && (raw[i] == ' ' || raw[i] == '\t' || raw[i] == '#')) ++i;
  while (i < end && IsWordChar(static_cast<unsigned char>(raw[i]))) {
    line->first_word.push_back(Upper(raw[i++]));
  }
  // The first word and its terminator share the line's budget with the rest.
  const size_t budget = kMaxNormalised - line->first_word.size() - 1;
  std::string& rest = line->rest;
  while (i < end && raw[i] != '\n' && rest.size() < budget) {
    const char c = raw[i];
    if (c == '!') break;
    if (c == ' ' || c == '\t') {
      ++i;
    } else if (c == '"') {
      i = CopyQuoted(raw, i, end, budget, rest);
    } else {
      rest.push_back(Upper(c));
      ++i;
    }
  }
}

bool SourceReader::Open(const std::string& path) {
  Close();
  file_ = std::fopen(path.c_str(), "rb");
  return file_ != nullptr;
}

void SourceReader::Close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  pos_ = length_ = 0;
}

int SourceReader::Peek(size_t ahead) {
  if (pos_ + ahead >= length_ && file_ != nullptr) {
    const size_t kept = length_ - pos_;
    for (size_t i = 0; i < kept; ++i) buffer_[i] = buffer_[pos_ + i];
    pos_ = 0;
    length_ = kept + std::fread(buffer_ + kept, 1, sizeof buffer_ - kept, file_);
  }
  return pos_ + ahead < length_ ? static_cast<unsigned char>(buffer_[pos_ + ahead]) : EOF;
}

bool SourceReader::ReadLine(SourceLine* line) {
  std::string& raw = line->raw;
  raw.clear();
  for (int c = Peek(0); c != EOF; c = Peek(0)) {
    if (c == '\n' || (c == '\r' && Peek(1) == '\n')) {
      // A line end directly after a full piece still belongs to it.
      Skip(c == '\r' ? 2 : 1);
      raw.push_back('\n');
      break;
    }
    if (raw.size() == kMaxLineText) break;
    raw.push_back(static_cast<char>(c));
    Skip(1);
  }
  NormaliseLine(raw, line);
  return !raw.empty();
}

}  // namespace qdvc32
