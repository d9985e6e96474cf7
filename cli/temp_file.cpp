/*
 * Creates a uniquely named file, rewrites it through the descriptor it keeps open, and closes and
 * removes it on destruction. Create must succeed before Write can.
 */
#include "cli/temp_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace qdv {
namespace {

std::string TempFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

}  // namespace

TempFile::~TempFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!path_.empty()) std::remove(path_.c_str());
}

bool TempFile::Create(std::string_view suffix, std::string* error) {
  std::string pattern = TempFolder() + "/qdv-XXXXXX" + std::string(suffix);
  // mkstemps fills in the X's in place, so pattern then holds the real name; the suffix length
  // tells it where they end.
  const int fd = mkstemps(pattern.data(), static_cast<int>(suffix.size()));
  if (fd < 0) {
    *error = "cannot create a temporary file in " + TempFolder() + ": " +
             std::strerror(errno);
    return false;
  }
  fd_ = fd;
  path_ = pattern;
  return true;
}

bool TempFile::Write(std::string_view content, std::string* error) {
  bool ok = fd_ >= 0 && ::ftruncate(fd_, 0) == 0;
  for (size_t done = 0; ok && done < content.size();) {
    // The offset comes from done, not the file position, so every call starts at byte 0 and a
    // write cut short at 4 of 10 bytes resumes at 4.
    const ssize_t n = ::pwrite(fd_, content.data() + done, content.size() - done,
                               static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  if (!ok) *error = path_ + ": " + std::strerror(errno);
  return ok;
}

}  // namespace qdv
