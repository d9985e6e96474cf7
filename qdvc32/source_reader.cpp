#include "qdvc32/source_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "common/source_line_split.h"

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

SourceReader::SourceReader() : buffer_(new char[kBufferSize]) {}

bool SourceReader::Open(const std::string& path) {
  Close();
  // Without blocking: a FIFO named as the source, which nobody writes, must
  // not hold the compile; only a regular file is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  std::FILE* file = nullptr;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      (file = fdopen(fd, "rb")) == nullptr) {
    ::close(fd);
    return false;
  }
  Attach(file);
  return true;
}

void SourceReader::Attach(std::FILE* file) {
  Close();
  file_ = file;
}

void SourceReader::Close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  pos_ = length_ = 0;
  input_ended_ = ended_ = failed_ = false;
}

void SourceReader::Fill() {
  if (input_ended_ || length_ - pos_ >= qdv::kSourceLineLookahead) return;
  std::copy(buffer_.get() + pos_, buffer_.get() + length_, buffer_.get());
  length_ -= pos_;
  pos_ = 0;
  if (file_ == nullptr) {
    input_ended_ = true;
    return;
  }
  // fread gives less than asked only at the end of the file or an error.
  const size_t wanted = kBufferSize - length_;
  const size_t got = std::fread(buffer_.get() + length_, 1, wanted, file_);
  length_ += got;
  if (got < wanted) {
    input_ended_ = true;
    failed_ = std::ferror(file_) != 0;
  }
}

bool SourceReader::ReadLine(SourceLine* line) {
  std::string& raw = line->raw;
  raw.clear();
  if (!ended_ && !failed_) Fill();
  if (!ended_ && !failed_) {
    const std::string_view unread(buffer_.get() + pos_, length_ - pos_);
    const qdv::SourceLineSplit split = qdv::SplitSourceLine(unread);
    raw.assign(unread.substr(0, split.text));
    if (split.line_end) raw.push_back('\n');
    pos_ += split.consumed;
    ended_ = split.end_of_file;
  }
  NormaliseLine(raw, line);
  return !raw.empty();
}

}  // namespace qdvc32
