// Reads a keytable source line by line and normalises each line into its
// first word (letters and digits, upper-cased) and its rest (blanks dropped
// and upper-cased outside quoted texts, comments after "!" removed).
//
// Lines end as common/source_line_split.h says: CR LF is one line end, a
// physical line longer than 199 characters comes in pieces counted as lines
// of their own (so memory stays bounded whatever the input), and the DOS
// end-of-file mark 0x1A ends the file. A NUL byte ends the text of its line.
//
// Only a regular file is a source: the compiler reads it twice, once to
// count and once to compile. A read error is not the end of the file: the
// reader stops and says so (failed()), and the compiler reports the source
// as unreadable.
//
// The reading buffer lives on the heap, so a reader may sit on a small
// thread stack. Thread: one reader belongs to one thread at a time.
#ifndef QDV_QDVC32_SOURCE_READER_H_
#define QDV_QDVC32_SOURCE_READER_H_

#include <cstdio>
#include <memory>
#include <string>

namespace qdvc32 {

constexpr size_t kMaxNormalised = 200;  // first word, its terminator and the rest

struct SourceLine {
  std::string raw;         // as read, with its line end ('\n') when it had one
  std::string first_word;  // may be empty
  std::string rest;
};

// Builds the first word and rest of `raw`.
void NormaliseLine(const std::string& raw, SourceLine* line);

class SourceReader {
 public:
  SourceReader();
  ~SourceReader() { Close(); }
  SourceReader(const SourceReader&) = delete;
  SourceReader& operator=(const SourceReader&) = delete;

  // Opens `path` for reading; false when it cannot be opened or is no
  // regular file (a folder, a device, a pipe).
  bool Open(const std::string& path);
  // Reads from `file`, an open stream, which the reader closes.
  void Attach(std::FILE* file);
  void Close();

  // Reads and normalises the next line. False at the end of the file, and
  // after a read error; `line` then holds an empty line.
  bool ReadLine(SourceLine* line);

  // Whether reading stopped at a read error rather than the file's end.
  bool failed() const { return failed_; }

 private:
  static constexpr size_t kBufferSize = 1 << 16;

  // Buffers enough unread bytes to end the next line, or the whole rest.
  void Fill();

  std::FILE* file_ = nullptr;
  std::unique_ptr<char[]> buffer_;
  size_t pos_ = 0;
  size_t length_ = 0;
  bool input_ended_ = false;  // the stream has nothing more to give
  bool ended_ = false;        // the last line has been read
  bool failed_ = false;
};

}  // namespace qdvc32

#endif  // QDV_QDVC32_SOURCE_READER_H_
