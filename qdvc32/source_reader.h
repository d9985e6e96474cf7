// Reads a keytable source line by line and normalises each line into its
// first word (letters and digits, upper-cased) and its rest (blanks dropped
// and upper-cased outside quoted texts, comments after "!" removed).
//
// A physical line longer than kMaxLineText characters is read in pieces, each
// counted as a line of its own, so memory stays bounded whatever the input.
// A CR LF pair is one line end, so sources written on Windows read the same.
// A NUL byte ends the text of its line.
#ifndef QDV_QDVC32_SOURCE_READER_H_
#define QDV_QDVC32_SOURCE_READER_H_

#include <cstdio>
#include <string>

namespace qdvc32 {

constexpr size_t kMaxLineText = 199;   // characters of a raw line, without its end
constexpr size_t kMaxNormalised = 200; // first word, its terminator and the rest

struct SourceLine {
  std::string raw;         // as read, with its line end ('\n') when it had one
  std::string first_word;  // may be empty
  std::string rest;
};

// Builds the first word and rest of `raw`.
void NormaliseLine(const std::string& raw, SourceLine* line);

class SourceReader {
 public:
  SourceReader() = default;
  ~SourceReader() { Close(); }
  SourceReader(const SourceReader&) = delete;
  SourceReader& operator=(const SourceReader&) = delete;

  // Opens `path` for reading; false when it cannot be opened.
  bool Open(const std::string& path);
  void Close();

  // Reads and normalises the next line. False at the end of the file, with an
  // empty line in `line`.
  bool ReadLine(SourceLine* line);

 private:
  int Peek(size_t ahead);  // a byte ahead of the reading position, or EOF
  void Skip(size_t n) { pos_ += n; }

  std::FILE* file_ = nullptr;
  char buffer_[1 << 16];
  size_t pos_ = 0;
  size_t length_ = 0;
};

}  // namespace qdvc32

#endif  // QDV_QDVC32_SOURCE_READER_H_
