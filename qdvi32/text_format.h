// printf-style formatting into a std::string, for the result texts the
// transfers put into the caller's record. A format that begins "%s " gets
// nothing special here: callers pass the time of day themselves
// (platform::TimeOfDay()), since a result text is not a log line.
#ifndef QDV_QDVI32_TEXT_FORMAT_H_
#define QDV_QDVI32_TEXT_FORMAT_H_

#include <string>

namespace qdvi32 {

// The formatted text, cut at 1023 characters (far beyond any result text:
// the record holds 255).
std::string Format(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

}  // namespace qdvi32

#endif  // QDV_QDVI32_TEXT_FORMAT_H_
