// The error stream of a command whose messages belong in its JSON object
// as well: a stream that writes everything to stderr at once, as qdv
// always does, and keeps a copy of what it wrote (at most kMaxCopy bytes;
// stderr gets all of it).
//
// The stream is unbuffered, so its lines and those others write to stderr
// directly keep their order. One thread; the stream lives as long as the
// object.
#ifndef QDV_CLI_STDERR_COPY_H_
#define QDV_CLI_STDERR_COPY_H_

#include <cstddef>
#include <cstdio>
#include <string>

namespace qdv {

class StderrCopy {
 public:
  static constexpr size_t kMaxCopy = 64 * 1024;

  StderrCopy();
  ~StderrCopy();
  StderrCopy(const StderrCopy&) = delete;
  StderrCopy& operator=(const StderrCopy&) = delete;

  // The stream to hand to a command as its `err`; stderr itself should the
  // stream not be made.
  std::FILE* stream() const { return stream_ != nullptr ? stream_ : stderr; }

  // What was written so far.
  const std::string& text() const { return copy_; }

 private:
  static ssize_t Write(void* cookie, const char* bytes, size_t size);

  std::FILE* stream_ = nullptr;
  std::string copy_;
};

}  // namespace qdv

#endif  // QDV_CLI_STDERR_COPY_H_
