/*
 * Both public functions pack their arguments into a va_list for one shared helper, which formats
 * on the stack and goes straight into the string only when the text is too long.
 */
#include "platform/string_format.h"

#include <cstdarg>
#include <cstdio>

namespace platform {
namespace {

void AppendV(std::string* out, const char* format, va_list args) {
  va_list again;
  // The first vsnprintf uses up args, so a second pass needs its own copy.
  va_copy(again, args);
  char buffer[256];
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  if (n < 0) {
    va_end(again);
    return;
  }
  const size_t length = static_cast<size_t>(n);
  if (length < sizeof buffer) {
    out->append(buffer, length);
  } else {
    // Too long for the stack buffer: format again straight into the string.
    const size_t start = out->size();
    // The extra byte takes vsnprintf's terminator: 300 characters need 301 bytes, and the last
    // resize drops it.
    out->resize(start + length + 1);
    std::vsnprintf(out->data() + start, length + 1, format, again);
    out->resize(start + length);
  }
  va_end(again);
}

}  // namespace

void Appendf(std::string* out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  AppendV(out, format, args);
  va_end(args);
}

std::string Format(const char* format, ...) {
  std::string text;
  va_list args;
  va_start(args, format);
  AppendV(&text, format, args);
  va_end(args);
  return text;
}

}  // namespace platform
