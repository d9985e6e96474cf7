/*
 * Builds a stdio stream whose output arrives in Write, which saves what still fits in the copy and
 * then passes all the bytes to descriptor 2.
 */
#include "cli/stderr_copy.h"

#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace qdv {

StderrCopy::StderrCopy() {
  cookie_io_functions_t functions{};
  functions.write = &StderrCopy::Write;
  stream_ = fopencookie(this, "w", functions);
  if (stream_ != nullptr) setvbuf(stream_, nullptr, _IONBF, 0);
}

StderrCopy::~StderrCopy() {
  if (stream_ != nullptr) std::fclose(stream_);
}

ssize_t StderrCopy::Write(void* cookie, const char* bytes, size_t size) {
  auto* self = static_cast<StderrCopy*>(cookie);
  // The min keeps the subtraction from wrapping below zero. With 65530 bytes held, room is 6, and
  // a 10-byte write adds its first 6.
  const size_t room = kMaxCopy - std::min(kMaxCopy, self->copy_.size());
  self->copy_.append(bytes, std::min(room, size));
  size_t written = 0;
  while (written < size) {
    const ssize_t got = ::write(STDERR_FILENO, bytes + written, size - written);
    if (got < 0 && errno == EINTR) continue;
    // A stderr that takes nothing loses the message, as fprintf would; the
    // copy still has it.
    if (got <= 0) break;
    written += static_cast<size_t>(got);
  }
  // The full size is returned even after a failed write, so stdio sees no error.
  return static_cast<ssize_t>(size);
}

}  // namespace qdv
