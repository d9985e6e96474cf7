// Reading a whole small file with a size bound, for every room: the readers
// of settings and profile files, of keytable files and sources. Header only
// (inline).
//
// The size is counted while reading, not taken beforehand, so a file that
// grows meanwhile is still bounded, and one that says it is empty (a /proc
// file) is still read whole. Memory follows what the file holds, not the
// bound: the buffer starts at the size the file reports and grows as more
// comes, so a 16 MiB bound costs a 2 KB source nothing. Only regular files
// are read: a folder, a device or a FIFO is unreadable, not empty, and
// opening a FIFO that no one writes does not wait.
#ifndef QDV_PLATFORM_BOUNDED_FILE_H_
#define QDV_PLATFORM_BOUNDED_FILE_H_

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace platform {

enum class FileRead {
  kOk,
  kMissing,     // no such file (or no such folder on the way)
  kUnreadable,  // exists but cannot be opened or read (a folder, no rights)
  kTooLarge,    // more than `max_bytes`; `text` holds the first `max_bytes`
};

namespace bounded_file_internal {

// The first read's room when the file reports no size: a page.
inline constexpr size_t kFirstChunk = 4096;

// Reads from `fd` until the end or `limit` bytes, growing `text` as it
// fills. False on a read error, with errno set.
inline bool ReadUpTo(int fd, size_t first, size_t limit, std::string* text) {
  size_t used = 0;
  text->resize(std::min(std::max<size_t>(first, 1), limit));
  for (;;) {
    if (used == text->size()) {
      if (used == limit) break;
      // Doubling keeps the copies linear in what is read.
      text->resize(std::min(limit, std::max(used * 2, kFirstChunk)));
    }
    const ssize_t got = ::read(fd, text->data() + used, text->size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) break;
    used += static_cast<size_t>(got);
  }
  text->resize(used);
  return true;
}

}  // namespace bounded_file_internal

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
  // Non-blocking, so a FIFO without a writer is refused below instead of
  // holding the open; a regular file reads the same either way.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    const int code = errno;
    return fail(code == ENOENT || code == ENOTDIR ? FileRead::kMissing
                                                  : FileRead::kUnreadable,
                std::strerror(code));
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return fail(FileRead::kUnreadable, "not a regular file");
  }
  // One byte more than allowed tells a file at the bound from a larger one;
  // one more than the reported size sees the end without a second read.
  const size_t limit = max_bytes + 1;
  const size_t reported = info.st_size > 0 ? static_cast<size_t>(info.st_size) + 1
                                           : bounded_file_internal::kFirstChunk;
  const bool read = bounded_file_internal::ReadUpTo(fd, reported, limit, text);
  const int code = errno;
  ::close(fd);
  if (!read) {
    text->clear();
    return fail(FileRead::kUnreadable, std::strerror(code));
  }
  if (text->size() > max_bytes) {
    text->resize(max_bytes);
    return fail(FileRead::kTooLarge,
                "larger than " + std::to_string(max_bytes) + " bytes");
  }
  return FileRead::kOk;
}

}  // namespace platform

#endif  // QDV_PLATFORM_BOUNDED_FILE_H_
