// Reading a whole small file with a size bound, for every room: the readers
// of settings and profile files, of keytable files and sources. Header only
// (inline).
//
// The size is counted while reading, not taken beforehand, so a file that
// grows meanwhile is still bounded. Only regular files are read: a folder,
// a FIFO or a device is unreadable, not empty, and a FIFO never blocks the
// open.
#ifndef QDV_PLATFORM_BOUNDED_FILE_H_
#define QDV_PLATFORM_BOUNDED_FILE_H_

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace platform {

enum class FileRead {
  kOk,
  kMissing,     // no such file (or no such folder on the way)
  kUnreadable,  // exists but cannot be opened or read (a folder, no rights)
  kTooLarge,    // more than `max_bytes`; `text` holds the first `max_bytes`
};

// Reads at most `max_bytes` of `path` into `text`, as bytes. On anything
// but kOk `error`, when given, reads "PATH: what is wrong".
inline FileRead ReadBoundedFile(const std::string& path, size_t max_bytes,
                                std::string* text,
                                std::string* error = nullptr) {
  text->clear();
  auto fail = [&](FileRead result, const std::string& why) {
    if (error) *error = path + ": " + why;
    return result;
  };
  // Opened without blocking: a FIFO someone put there must not wait for a
  // writer for good. A regular file reads the same either way.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int code = errno;
    return fail(code == ENOENT || code == ENOTDIR ? FileRead::kMissing
                                                  : FileRead::kUnreadable,
                std::strerror(code));
  }
  struct stat info;
  std::FILE* file = nullptr;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      (file = fdopen(fd, "rb")) == nullptr) {
    ::close(fd);
    return fail(FileRead::kUnreadable, "not a regular file");
  }
  // One byte more than allowed tells a file at the bound from a larger one.
  text->resize(max_bytes + 1);
  const size_t got = std::fread(text->data(), 1, text->size(), file);
  const int code = errno;
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    text->clear();
    return fail(FileRead::kUnreadable, std::strerror(code));
  }
  if (got > max_bytes) {
    text->resize(max_bytes);
    return fail(FileRead::kTooLarge,
                "larger than " + std::to_string(max_bytes) + " bytes");
  }
  text->resize(got);
  return FileRead::kOk;
}

}  // namespace platform

#endif  // QDV_PLATFORM_BOUNDED_FILE_H_
