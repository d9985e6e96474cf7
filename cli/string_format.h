// printf-style formatting into std::string, for the front end's reports.
// Any length is handled; a format error gives no text.
#ifndef QDV_CLI_STRING_FORMAT_H_
#define QDV_CLI_STRING_FORMAT_H_

#include <string>

namespace qdv {

// Appends the formatted text to `out`.
void Appendf(std::string* out, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// The formatted text.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace qdv

#endif  // QDV_CLI_STRING_FORMAT_H_
