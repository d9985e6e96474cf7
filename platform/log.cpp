#include "platform/log.h"

#include <errno.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/write_target.h"

namespace platform {
namespace {

// Opens the existing log at `path` for appending: never through a link,
// never a FIFO or a device, never blocking; O_CREAT is left out so a log
// is never created, and the check for existence and the open are one step.
int OpenExisting(const std::string& path, int flags) {
  std::string why;
  return OpenWriteTarget(path, flags, 0, LinkRule::kNone, &why);
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// Appends to an open log and closes it.
bool AppendAndClose(int fd, std::string_view text) {
  bool ok = WriteAll(fd, text.data(), text.size());
  return ::close(fd) == 0 && ok;
}

// Where QDV_LOG sends every line besides the qdvi32.log rule.
struct Destination {
  std::mutex mutex;  // guards `path` and the first look
  std::atomic<bool> read{false};  // QDV_LOG looked at, or chosen by a test
  std::atomic<int> kind{0};       // a LogDestination
  std::string path;               // for LogDestination::kFile
};

Destination g_destination;  // constant-initialized: no guard on every line
Destination& TheDestination() { return g_destination; }

void Choose(Destination& d, std::string_view value) {
  d.path.clear();
  if (value.empty()) {
    d.kind = static_cast<int>(LogDestination::kNone);
  } else if (value == "stderr") {
    d.kind = static_cast<int>(LogDestination::kStderr);
  } else {
    d.kind = static_cast<int>(LogDestination::kFile);
    d.path = value;
  }
  d.read = true;
}

// What QDV_LOG asks for, read at the first line of the process.
LogDestination Wanted() {
  Destination& d = TheDestination();
  if (d.read) return static_cast<LogDestination>(d.kind.load());
  std::lock_guard<std::mutex> lock(d.mutex);
  if (!d.read) {
    const char* value = std::getenv(kLogDestinationVariable);
    Choose(d, value == nullptr ? "" : value);
  }
  return static_cast<LogDestination>(d.kind.load());
}

// Appends one line where QDV_LOG says; true when it was written.
bool WriteToDestination(std::string_view text) {
  Destination& d = TheDestination();
  std::string path;
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    if (d.kind == static_cast<int>(LogDestination::kStderr))
      return WriteAll(STDERR_FILENO, text.data(), text.size());
    path = d.path;
  }
  if (path.empty()) return false;
  std::string why;
  const int fd = OpenWriteTarget(path, O_WRONLY | O_APPEND | O_CREAT,
                                 S_IRUSR | S_IWUSR, LinkRule::kNone, &why);
  return fd >= 0 && AppendAndClose(fd, text);
}

// The LogCallScopes of this thread: plain data, so a look at it is one
// lookup of the thread's storage, with no first-use check (every line a
// transfer logs asks).
struct CallScopes {
  int depth;
  uint64_t scope;  // the outermost scope's number, unique in the process
};
thread_local CallScopes t_scopes;
// The lookups they remember: a few paths at most.
thread_local std::vector<std::pair<std::string, bool>> t_exists;
std::atomic<uint64_t> g_scopes{0};

// Logging is off in almost every run, so a line nobody keeps must cost as
// little as possible: one look for the file (access() walks the path
// without making an open file), before the time of day (which reads the
// locale) and the formatting; inside a call scope not even that.
bool MayExist(const std::string& path) {
  if (t_scopes.depth == 0) return ::access(path.c_str(), F_OK) == 0;
  std::vector<std::pair<std::string, bool>>& cache = t_exists;
  for (const auto& [known, exists] : cache)
    if (known == path) return exists;
  const bool exists = ::access(path.c_str(), F_OK) == 0;
  cache.emplace_back(path, exists);
  return exists;
}

// Writes a finished line to the log at `path` (when `to_file`) and where
// QDV_LOG says (when `to_destination`); true when it was written anywhere.
bool Deliver(const std::string& path, bool to_file, bool to_destination,
             std::string_view text) {
  bool written = false;
  if (to_file) {
    const int fd = OpenExisting(path, O_WRONLY | O_APPEND);
    written = fd >= 0 && AppendAndClose(fd, text);
  }
  if (to_destination) written = WriteToDestination(text) || written;
  return written;
}

}  // namespace

LogFile::LogFile(std::string path) : path_(std::move(path)) {}

LogFile LogFile::InFolder(std::string_view folder, std::string_view name) {
  if (folder.empty()) return LogFile(std::string(name));
  std::string path(folder);
  if (path.back() != '/') path += '/';
  path += name;
  return LogFile(std::move(path));
}

LogFile LogFile::Beside(std::string_view file_path) {
  size_t slash = file_path.rfind('/');
  if (slash == std::string_view::npos) return LogFile();
  return InFolder(file_path.substr(0, slash + 1));
}

bool LogFile::WriteFormatted(const char* format, ...) const {
  va_list args;
  va_start(args, format);
  bool ok = WriteV(format, args);
  va_end(args);
  return ok;
}

bool LogFile::MayBeWritten() const {
  return MayExist() || Wanted() != LogDestination::kNone;
}

bool LogFile::MayExist() const {
  const CallScopes& scopes = t_scopes;  // one look at the thread's storage
  const uint64_t scope = scopes.depth == 0 ? 0 : scopes.scope;
  if (scope == 0) return ::platform::MayExist(path_);
  const uint64_t known = known_.load(std::memory_order_relaxed);
  if ((known >> 1) == scope) return (known & 1) != 0;
  const bool exists = ::platform::MayExist(path_);
  known_.store(scope << 1 | (exists ? 1 : 0), std::memory_order_relaxed);
  return exists;
}

bool LogFile::WriteV(const char* format, va_list args) const {
  if (format == nullptr) return false;
  const bool to_file = MayExist();
  const bool to_destination = Wanted() != LogDestination::kNone;
  if (!to_file && !to_destination) return false;
  char line[kMaxLineLength + 1];
  size_t used = 0;
  std::string_view text(format);
  if (text.substr(0, 3) == "%s ") {
    std::string time = TimeOfDay();
    used = std::min(time.size(), kMaxLineLength);
    time.copy(line, used);
    format += 2;  // the rest begins with the blank after the time
  }
  int length = std::vsnprintf(line + used, sizeof(line) - used, format, args);
  if (length < 0) return false;
  used = std::min(used + static_cast<size_t>(length), kMaxLineLength);
  return Deliver(path_, to_file, to_destination, std::string_view(line, used));
}

bool LogFile::WriteText(std::string_view text) const {
  const bool to_file = MayExist();
  const bool to_destination = Wanted() != LogDestination::kNone;
  if (!to_file && !to_destination) return false;
  return Deliver(path_, to_file, to_destination, text.substr(0, kMaxLineLength));
}

bool LogFile::Truncate() const {
  int fd = OpenExisting(path_, O_WRONLY | O_TRUNC);
  if (fd < 0) return false;
  return ::close(fd) == 0;
}

bool LogFile::Exists() const { return ::access(path_.c_str(), F_OK) == 0; }

LogDestination CurrentLogDestination() { return Wanted(); }

void SetLogDestination(std::string_view value) {
  Destination& d = TheDestination();
  std::lock_guard<std::mutex> lock(d.mutex);
  Choose(d, value);
}

LogCallScope::LogCallScope() {
  CallScopes& scopes = t_scopes;
  if (scopes.depth++ == 0) scopes.scope = g_scopes.fetch_add(1) + 1;
}

LogCallScope::~LogCallScope() {
  if (--t_scopes.depth == 0) t_exists.clear();
}

std::string FormatTimeOfDay(const std::tm& local_time) {
  // The locale is read for every line, so a change of the environment
  // shows at the next line; a locale that is not installed means "C".
  locale_t locale = ::newlocale(LC_TIME_MASK, "", locale_t{});
  if (locale == locale_t{}) locale = ::newlocale(LC_TIME_MASK, "C", locale_t{});
  char text[64];
  size_t size = 0;
  if (locale != locale_t{}) {
    size = ::strftime_l(text, sizeof(text), "%X", &local_time, locale);
    ::freelocale(locale);
  }
  if (size == 0) {
    size = std::strftime(text, sizeof(text), "%H:%M:%S", &local_time);
  }
  return std::string(text, size);
}

std::string TimeOfDay() {
  std::time_t now = std::time(nullptr);
  std::tm local_time{};
  ::localtime_r(&now, &local_time);
  return FormatTimeOfDay(local_time);
}

}  // namespace platform
