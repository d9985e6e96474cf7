// The log line writer of the interface and device service libraries.
//
// A technician turns logging on by creating an empty "qdvi32.log"; the
// libraries then append one line per event. So a line is written only when
// the file already exists at that moment: nothing here ever creates a log
// file. Each line is one open, one append and one close; nothing is buffered
// between lines, so a line is on disk when Write returns and lines of two
// processes or threads never mix within a line (one write per line, in
// append mode).
//
// Lines are formatted printf-style into a buffer of kMaxLineLength bytes;
// a longer line is cut there (and loses its line break with the rest). A
// format that begins with "%s " gets the local time of day as that first
// argument: the caller passes only the arguments after it, so the libraries'
// formats are used as they stand, e.g.
//   log.Write("%s Reset KB 2. Versuch value %X \n", reply);
//   log.Write("qdv_set_interface %02X \n", n);
// Format and arguments are checked when compiling (see LogFormat). Line
// breaks are written as the format gives them ("\n").
//
// The time of day is the long time format of the user's locale (LC_ALL,
// LC_TIME, LANG), as the libraries used the system's long time format: in
// the C locale, and in German, "14:05:09".
//
// Whether the file exists is looked up for each line, except inside a
// LogCallScope (below): an exported call of a library looks once per log
// path for the whole call, which matters for a download that writes tens of
// thousands of lines nobody keeps. So a log created while a call runs starts
// receiving lines at the library's next exported call.
//
// The log is opened without following a link and without blocking, and
// only a regular file is written: a link, a FIFO or a device planted as
// "qdvi32.log" gets no line (and blocks nothing).
//
// A developer sees the lines without creating a log file through the
// environment variable QDV_LOG, read once, at the first line of the
// process: "stderr" writes every line to the standard error as well, any
// other value is a path every line is appended to as well (made with mode
// 0600 when missing, never through a link, only a regular file, and not a
// file another user put into a sticky folder open to all). The
// "qdvi32.log" rule holds besides it: lines still go to an existing
// qdvi32.log, and only that file is emptied by Truncate.
//
// Failures (no file, no rights, disk full) are returned as false and
// otherwise ignored: the libraries skip a failed log line silently.
//
// Thread: every function may be called from any thread; a LogFile is an
// immutable path.
#ifndef QDV_PLATFORM_LOG_H_
#define QDV_PLATFORM_LOG_H_

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/calling_convention.h"

namespace platform {

inline constexpr char kLogFileName[] = "qdvi32.log";
inline constexpr char kLogDestinationVariable[] = "QDV_LOG";

// Where QDV_LOG sends the lines besides the qdvi32.log rule.
enum class LogDestination { kNone, kStderr, kFile };

namespace log_format {

// What a printf conversion reads from the argument list.
enum class Arg { kInt, kLong, kDouble, kString, kPointer, kBad };

template <typename T>
consteval Arg KindOf() {
  using U = std::remove_cv_t<T>;
  if constexpr (std::is_same_v<U, char*> || std::is_same_v<U, const char*>) {
    return Arg::kString;
  } else if constexpr (std::is_pointer_v<U> || std::is_null_pointer_v<U>) {
    return Arg::kPointer;
  } else if constexpr (std::is_integral_v<U> ||
                       (std::is_enum_v<U> && std::is_convertible_v<U, int>)) {
    // A scoped enum is not promoted when passed to '...': cast it first.
    return sizeof(U) <= sizeof(int) ? Arg::kInt : Arg::kLong;
  } else if constexpr (std::is_same_v<U, float> || std::is_same_v<U, double>) {
    return Arg::kDouble;
  } else {
    return Arg::kBad;
  }
}

// Not constexpr on purpose: reaching it in a constant evaluation makes the
// compiler stop there and name it.
void FormatDoesNotMatchItsArguments();

// Checks every conversion of `format` against `args`, in order. The
// conversions of the C library that the logs need: flags, width and
// precision (also '*'), the lengths hh, h, l, ll, z, j, t, and
// d i u o x X c s p f F e E g G a A and %%. %n is refused.
consteval bool Matches(std::string_view format, const Arg* args, size_t count,
                       bool time_supplied) {
  size_t next = 0;
  auto take = [&](bool (*fits)(Arg)) {
    if (next >= count || !fits(args[next])) return false;
    ++next;
    return true;
  };
  auto is_int = [](Arg a) { return a == Arg::kInt; };
  auto is_long = [](Arg a) { return a == Arg::kLong; };
  auto is_integer = [](Arg a) { return a == Arg::kInt || a == Arg::kLong; };
  auto is_double = [](Arg a) { return a == Arg::kDouble; };
  auto is_string = [](Arg a) { return a == Arg::kString; };
  auto is_pointer = [](Arg a) {
    return a == Arg::kPointer || a == Arg::kString;
  };
  size_t i = time_supplied ? 2 : 0;
  while (i < format.size()) {
    if (format[i++] != '%') continue;
    if (i < format.size() && format[i] == '%') {
      ++i;
      continue;
    }
    while (i < format.size() && std::string_view("-+ #0'").find(format[i]) !=
                                    std::string_view::npos) {
      ++i;
    }
    for (int part = 0; part < 2; ++part) {  // width, then precision
      if (part == 1) {
        if (i >= format.size() || format[i] != '.') break;
        ++i;
      }
      if (i < format.size() && format[i] == '*') {
        if (!take(is_int)) return false;
        ++i;
      }
      while (i < format.size() && format[i] >= '0' && format[i] <= '9') ++i;
    }
    bool wide = false;
    while (i < format.size() &&
           std::string_view("hlzjt").find(format[i]) != std::string_view::npos) {
      wide = wide || format[i] != 'h';
      ++i;
    }
    if (i >= format.size()) return false;
    char conversion = format[i++];
    if (std::string_view("diuoxXc").find(conversion) !=
        std::string_view::npos) {
      if (!take(conversion == 'c' ? is_integer : wide ? is_long : is_int)) {
        return false;
      }
    } else if (std::string_view("fFeEgGaA").find(conversion) !=
               std::string_view::npos) {
      if (!take(is_double)) return false;
    } else if (conversion == 's') {
      if (wide || !take(is_string)) return false;
    } else if (conversion == 'p') {
      if (!take(is_pointer)) return false;
    } else {
      return false;
    }
  }
  return next == count;
}

}  // namespace log_format

// A format string checked against the types of its arguments when
// compiling: a mismatch, a missing or a surplus argument stops the build at
// FormatDoesNotMatchItsArguments. Integers take any integer type up to int
// (they are promoted) for d, x, ... and a 64-bit one for ld, zu, ...
template <typename... Args>
class LogFormat {
 public:
  template <typename T>
    requires std::is_convertible_v<const T&, const char*>
  consteval LogFormat(const T& format) : format_(format) {
    std::string_view text(format_);
    constexpr log_format::Arg kinds[] = {log_format::KindOf<Args>()...,
                                         log_format::Arg::kBad};
    if (!log_format::Matches(text, kinds, sizeof...(Args),
                             text.substr(0, 3) == "%s ")) {
      log_format::FormatDoesNotMatchItsArguments();
    }
  }
  const char* get() const { return format_; }

 private:
  const char* format_;
};

class QDV_EXPORT LogFile {
 public:
  static constexpr size_t kMaxLineLength = 4096;

  // The log at `path`; by default "qdvi32.log" in the current folder (the
  // folder at the time of each write).
  explicit LogFile(std::string path = kLogFileName);
  LogFile(const LogFile& other) : path_(other.path_) {}
  LogFile& operator=(const LogFile& other) {
    path_ = other.path_;
    known_.store(0, std::memory_order_relaxed);
    return *this;
  }

  // `name` in `folder`; an empty folder is the current one.
  static LogFile InFolder(std::string_view folder,
                          std::string_view name = kLogFileName);

  // "qdvi32.log" in the folder of `file_path` (the current folder when the
  // path has none): where a download of that file logs.
  static LogFile Beside(std::string_view file_path);

  // Appends one formatted line if the file exists, and where QDV_LOG says;
  // true when it was written to either.
  template <typename... Args>
  bool Write(LogFormat<std::type_identity_t<Args>...> format,
             Args... args) const {
    // Most lines go nowhere: they cost this one look, not a call with a
    // variable argument list.
    return MayBeWritten() && WriteFormatted(format.get(), args...);
  }

  // As Write, for a format known only at run time (not checked).
  bool WriteV(const char* format, va_list args) const;

  // Appends `text` as it is, as Write does, cut to kMaxLineLength.
  bool WriteText(std::string_view text) const;

  // Empties the file if it exists (a download starts its log afresh);
  // never creates it. True when it was emptied.
  bool Truncate() const;

  bool Exists() const;
  const std::string& path() const { return path_; }

 private:
  bool WriteFormatted(const char* format, ...) const;
  // The file may exist, or QDV_LOG names a destination.
  bool MayBeWritten() const;
  // Whether the file may exist, for this line: inside a call scope the
  // answer the scope has for the path, remembered here too, so a log that
  // gets a line for every byte of a transfer looks it up once per call.
  bool MayExist() const;

  std::string path_;
  // The call scope the answer was for, shifted left by one, and the
  // answer in bit 0; 0: none yet. One word, so threads sharing the object
  // never see half of it.
  mutable std::atomic<uint64_t> known_{0};
};

// While an object of this class lives on a thread, each log path's
// existence is looked up once on that thread and remembered; scopes nest,
// and the outermost one forgets on its end. Every exported call of the
// interface and device service libraries runs in one (export_guard.h).
class QDV_EXPORT LogCallScope {
 public:
  LogCallScope();
  ~LogCallScope();
  LogCallScope(const LogCallScope&) = delete;
  LogCallScope& operator=(const LogCallScope&) = delete;
};

// What QDV_LOG asked for (read now if no line was written yet).
QDV_EXPORT LogDestination CurrentLogDestination();
// Replaces what QDV_LOG said for the rest of the process, with a value as
// QDV_LOG would hold it ("", "stderr" or a path): for tests.
QDV_EXPORT void SetLogDestination(std::string_view value);

// The current local time of day in the long time format of the locale.
QDV_EXPORT std::string TimeOfDay();

// `local_time` as TimeOfDay would write it.
QDV_EXPORT std::string FormatTimeOfDay(const std::tm& local_time);

}  // namespace platform

#endif  // QDV_PLATFORM_LOG_H_
