#include "qdvi32/text_format.h"

#include <stdarg.h>
#include <stdio.h>

namespace qdvi32 {

std::string Format(const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  int length = vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  if (length < 0) return std::string();
  return std::string(buffer);
}

}  // namespace qdvi32
