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
  if (!path_.empty()) std::remove(path_.c_str());
}

bool TempFile::Create(std::string_view suffix, std::string* error) {
  std::string pattern = TempFolder() + "/qdv-XXXXXX" + std::string(suffix);
  const int fd = mkstemps(pattern.data(), static_cast<int>(suffix.size()));
  if (fd < 0) {
    *error = "cannot create a temporary file in " + TempFolder() + ": " +
             std::strerror(errno);
    return false;
  }
  ::close(fd);
  path_ = pattern;
  return true;
}

bool TempFile::Write(std::string_view content, std::string* error) {
  std::FILE* file = std::fopen(path_.c_str(), "wb");
  bool ok = file != nullptr &&
            std::fwrite(content.data(), 1, content.size(), file) == content.size();
  if (file != nullptr) ok = std::fclose(file) == 0 && ok;
  if (!ok) *error = path_ + ": " + std::strerror(errno);
  return ok;
}

}  // namespace qdv
