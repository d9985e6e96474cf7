// printf-style formatting into std::string, for reports and result texts of
// every room. Any length is handled; a format error gives no text.
// Thread: any thread.
#ifndef QDV_PLATFORM_STRING_FORMAT_H_
#define QDV_PLATFORM_STRING_FORMAT_H_

#include <string>

#include "common/calling_convention.h"

namespace platform {

// Appends the formatted text to `out`.
QDV_EXPORT void Appendf(std::string* out, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// The formatted text.
QDV_EXPORT std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace platform

#endif  // QDV_PLATFORM_STRING_FORMAT_H_
