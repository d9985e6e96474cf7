/*
 * Reads a regular file in blocks into a string and gives up as soon as the total would pass the
 * limit. Each failure after the start leaves the string empty, so a caller never sees part of a
 * file.
 */
#include "cli/file_contents.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/stat.h>

namespace qdv {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

ReadStatus ReadFileContents(const std::string& path, size_t limit,
                            std::string* content, std::string* error) {
  content->clear();
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  struct stat info;
  // fileno needs an open file, so the null test comes first; errno tells of whichever call failed.
  if (!file || fstat(fileno(file.get()), &info) != 0) {
    *error = path + ": " + std::strerror(errno);
    return ReadStatus::kError;
  }
  // On Linux a directory can be opened for reading, so opening alone proves too little.
  if (!S_ISREG(info.st_mode)) {
    *error = path + ": not a regular file";
    return ReadStatus::kError;
  }
  // Counted while reading, not taken from fstat, so a file that grows
  // meanwhile is still bounded.
  char buffer[1 << 14];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
    // Exactly `limit` bytes still pass. With a limit of 20000, a first block of 16384 fits and a
    // second of 3617 makes 20001, which is refused.
    if (content->size() + n > limit) {
      content->clear();
      *error = path + ": larger than " + std::to_string(limit) + " bytes";
      return ReadStatus::kTooLarge;
    }
    content->append(buffer, n);
  }
  // fread returns 0 both at the end and on an error; only ferror tells them apart.
  if (std::ferror(file.get())) {
    content->clear();
    *error = path + ": " + std::strerror(errno);
    return ReadStatus::kError;
  }
  return ReadStatus::kOk;
}

}  // namespace qdv
