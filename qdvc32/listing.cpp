#include "qdvc32/listing.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/write_target.h"

namespace qdvc32 {

bool Listing::Create(const std::string& path) {
  Close();
  // As fopen's "w+" makes it, but never through another user's link in a
  // shared folder, and only a regular file: a FIFO there would block the
  // compilation for good.
  std::string why;
  const int fd = platform::OpenWriteTarget(
      path, O_RDWR | O_CREAT | O_TRUNC, 0666, platform::LinkRule::kProtected,
      &why);
  if (fd < 0) return false;
  file_ = fdopen(fd, "w+");
  if (file_ == nullptr) ::close(fd);
  return file_ != nullptr;
}

void Listing::Close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

void Listing::Write(std::string_view text) {
  if (file_ != nullptr) std::fwrite(text.data(), 1, text.size(), file_);
}

void Listing::ReportError(int line_number, std::string_view raw_line,
                          std::string_view message) {
  if (file_ == nullptr) return;
  // The raw line is written up to a NUL byte, as "%s" would.
  raw_line = raw_line.substr(0, raw_line.find('\0'));
  std::fprintf(file_, "%03d: ", line_number);
  Write(raw_line);
  std::fprintf(file_, "ERROR (line %d): ", line_number);
  Write(message);
  Write("\n");
}

}  // namespace qdvc32
