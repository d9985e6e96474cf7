#include "qdvd/service_log.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

namespace qdvd {

void Log(const char* format, ...) {
  char line[1024] = "qdvd: ";
  const size_t prefix = strlen(line);
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(line + prefix, sizeof line - prefix - 1, format, args);
  va_end(args);
  size_t length = prefix + (n < 0 ? 0 : static_cast<size_t>(n));
  if (length > sizeof line - 2) length = sizeof line - 2;  // cut, its end kept
  line[length++] = '\n';
  ssize_t ignored = write(STDERR_FILENO, line, length);
  (void)ignored;
}

}  // namespace qdvd
