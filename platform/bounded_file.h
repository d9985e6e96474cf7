// Reading a whole small text file with a size bound. Internal to
// libqdvplatform.so; used by the readers of settings and profile files.
#ifndef QDV_PLATFORM_BOUNDED_FILE_H_
#define QDV_PLATFORM_BOUNDED_FILE_H_

#include <cerrno>
#include <cstdio>
#include <string>

namespace platform {

enum class FileRead {
  kOk,
  kMissing,     // no such file (or no such folder on the way)
  kUnreadable,  // exists but cannot be opened or read (a folder, no rights)
  kTooLarge,    // more than `max_bytes`; `text` holds the first `max_bytes`
};

// Reads at most `max_bytes` of `path` into `text`, as bytes.
inline FileRead ReadBoundedFile(const std::string& path, size_t max_bytes,
                                std::string* text) {
  text->clear();
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    return (errno == ENOENT || errno == ENOTDIR) ? FileRead::kMissing
                                                 : FileRead::kUnreadable;
  }
  // One byte more than allowed tells a file at the bound from a larger one.
  text->resize(max_bytes + 1);
  size_t got = std::fread(text->data(), 1, text->size(), file);
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    text->clear();
    return FileRead::kUnreadable;
  }
  if (got > max_bytes) {
    text->resize(max_bytes);
    return FileRead::kTooLarge;
  }
  text->resize(got);
  return FileRead::kOk;
}

}  // namespace platform

#endif  // QDV_PLATFORM_BOUNDED_FILE_H_
