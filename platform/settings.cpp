#include "platform/settings.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/ascii.h"
#include "platform/bounded_file.h"

namespace platform {
namespace {

constexpr char kUserFile[] = "qdv/qdv.ini";
constexpr char kSystemFile[] = "/etc/qdv/qdv.ini";

// Values the tool set must understand to use a section at all. A value
// outside its list makes the file malformed, so a typing error is reported
// instead of silently meaning the default.
struct KnownValues {
  const char* section;
  const char* key;
  const char* allowed[9];  // lower case; empty list = a decimal 0-largest
  unsigned largest = 99;
};
constexpr KnownValues kKnownValues[] = {
    {"hardware", "backend", {"virtual", "native", nullptr}},
    {"system", "platform", {"nt", "windows", nullptr}},
    {"system", "major", {nullptr}},
    {"system", "minor", {nullptr}},
    {"vkbd",
     "attach",
     {"yes", "no", "true", "false", "on", "off", "1", "0", nullptr}},
    {"ps2", "scancodes", {"1", "2", nullptr}},
    {"upload", "settle", {nullptr}, Settings::kMaxUploadSettleMs},
};
static_assert(std::size(kKnownValues) == 7);

// The [vkbd] attach values that turn the default keyboard off.
constexpr const char* kNoAttach[] = {"no", "false", "off", "0"};
static_assert(std::size(kNoAttach) == 4);

// A decimal number from 0 to `largest`, in no more digits than it has.
std::optional<unsigned> NumberUpTo(std::string_view text, unsigned largest) {
  if (text.empty() || text.size() > std::to_string(largest).size()) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > largest) return std::nullopt;
  return value;
}

// Empty when `value` is acceptable for `section`/`key` (both lower case).
std::string CheckKnownValue(std::string_view section, std::string_view key,
                            std::string_view value) {
  for (const KnownValues& known : kKnownValues) {
    if (section != known.section || key != known.key) continue;
    if (known.allowed[0] == nullptr) {
      if (NumberUpTo(value, known.largest)) return {};
      return std::string(key) + " is not a number from 0 to " +
             std::to_string(known.largest);
    }
    for (const char* allowed : known.allowed) {
      if (allowed != nullptr && ascii::EqualsIgnoringCase(value, allowed)) {
        return {};
      }
    }
    return "unknown " + std::string(key) + " \"" + std::string(value) + "\"";
  }
  return {};
}

std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

std::string Getenv(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// Looked at, not opened: a FIFO at the path must not hold the program.
bool Exists(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0) return true;
  return errno != ENOENT && errno != ENOTDIR;
}

// Reads ConfigPath() and, when it cannot be used, says so once on stderr.
Settings Load() {
  std::string path = Settings::ConfigPath();
  std::string text;
  std::string problem;
  switch (ReadBoundedFile(path, Settings::kMaxFileBytes, &text)) {
    case FileRead::kOk:
      break;
    case FileRead::kMissing:
      return Settings();
    case FileRead::kUnreadable:
      problem = "cannot be read";
      break;
    case FileRead::kTooLarge:
      problem = "is larger than " + std::to_string(Settings::kMaxFileBytes) +
                " bytes";
      break;
  }
  Settings settings;
  if (problem.empty()) settings = Settings::Parse(text, &problem);
  if (!problem.empty()) {
    std::string line =
        "qdv: warning: " + path + ": " + problem + "; using the defaults\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
  return settings;
}

// Every Settings object Get() handed out, kept for the life of the process
// so a reference taken before Reload() never dangles. Never destroyed, so a
// static destructor elsewhere may still call Get().
struct Store {
  std::mutex mutex;
  std::vector<std::unique_ptr<const Settings>> generations;
  std::atomic<const Settings*> current{nullptr};
};

Store& TheStore() {
  static Store* store = new Store;
  return *store;
}

const Settings& Install(Store& store, Settings settings) {
  store.generations.push_back(
      std::make_unique<const Settings>(std::move(settings)));
  const Settings* latest = store.generations.back().get();
  store.current.store(latest, std::memory_order_release);
  return *latest;
}

}  // namespace

const Settings& Settings::Get() {
  Store& store = TheStore();
  if (const Settings* current = store.current.load(std::memory_order_acquire)) {
    return *current;
  }
  std::lock_guard<std::mutex> lock(store.mutex);
  if (const Settings* current = store.current.load(std::memory_order_acquire)) {
    return *current;
  }
  return Install(store, Load());
}

void Settings::Reload() {
  Store& store = TheStore();
  std::lock_guard<std::mutex> lock(store.mutex);
  Install(store, Load());
}

std::string Settings::ConfigPath() {
  std::string explicit_path = Getenv("QDV_CONFIG");
  if (!explicit_path.empty()) return explicit_path;
  std::string config_home = Getenv("XDG_CONFIG_HOME");
  if (config_home.empty() || config_home.front() != '/') {
    std::string home = Getenv("HOME");
    config_home = home.empty() ? std::string() : home + "/.config";
  }
  if (!config_home.empty()) {
    std::string user_path = config_home + "/" + kUserFile;
    if (Exists(user_path)) return user_path;
  }
  return kSystemFile;
}

Settings Settings::Parse(std::string_view text, std::string* warning) {
  Settings parsed;
  std::string section;  // lower case; empty before the first section
  int number = 0;
  auto fail = [&](const std::string& what) {
    if (warning != nullptr) {
      *warning = "line " + std::to_string(number) + ": " + what;
    }
    return Settings();
  };
  text = ascii::SkipByteOrderMark(text);
  while (!text.empty()) {
    ++number;
    std::string_view line = ascii::NextLine(&text);
    if (line.size() > kMaxLineLength) {
      return fail("line longer than " + std::to_string(kMaxLineLength) +
                  " characters");
    }
    if (line.find('\0') != std::string_view::npos) {
      return fail("NUL byte in the line");
    }
    line = ascii::Trim(line);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      if (line.back() != ']') return fail("a section line must end in ']'");
      std::string_view name = ascii::Trim(line.substr(1, line.size() - 2));
      if (name.empty()) return fail("empty section name");
      if (name.size() > kMaxNameLength) return fail("section name too long");
      section = ascii::Lower(name);
      parsed.sections_[section];
      continue;
    }
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      return fail("expected [section], key=value or a comment");
    }
    std::string_view key = ascii::Trim(line.substr(0, equals));
    std::string_view value = Unquote(ascii::Trim(line.substr(equals + 1)));
    if (section.empty()) return fail("key before the first section");
    if (key.empty()) return fail("empty key name");
    if (key.size() > kMaxNameLength) return fail("key name too long");
    if (value.size() > kMaxValueLength) return fail("value too long");
    std::string lower_key = ascii::Lower(key);
    std::string bad = CheckKnownValue(section, lower_key, value);
    if (!bad.empty()) return fail(bad);
    parsed.sections_[section].emplace(std::move(lower_key), value);
  }
  return parsed;
}

HardwareBackend Settings::backend() const {
  return ascii::EqualsIgnoringCase(Value("hardware", "backend"), "native")
             ? HardwareBackend::kNative
             : HardwareBackend::kVirtual;
}

bool Settings::attach_virtual_keyboard() const {
  const std::string value = Value("vkbd", "attach");
  for (const char* no : kNoAttach) {
    if (ascii::EqualsIgnoringCase(value, no)) return false;
  }
  return true;
}

OsVersion Settings::os_version() const {
  OsVersion version;
  std::string platform = Value("system", "platform");
  if (!platform.empty()) {
    version.nt_family = ascii::EqualsIgnoringCase(platform, "nt");
  }
  // Parse() admitted only one or two digits here.
  std::string major = Value("system", "major");
  if (!major.empty()) version.major = std::atoi(major.c_str());
  std::string minor = Value("system", "minor");
  if (!minor.empty()) version.minor = std::atoi(minor.c_str());
  return version;
}

std::optional<uint32_t> Settings::ParseUploadSettle(std::string_view text) {
  return NumberUpTo(text, kMaxUploadSettleMs);
}

namespace {
// The program's own settle; -1: none.
std::atomic<int64_t> g_upload_settle{-1};
}  // namespace

void Settings::SetUploadSettle(std::optional<uint32_t> ms) {
  g_upload_settle.store(
      ms ? std::min<int64_t>(*ms, kMaxUploadSettleMs) : int64_t{-1});
}

std::optional<uint32_t> Settings::upload_settle_ms() const {
  const int64_t asked = g_upload_settle.load();
  if (asked >= 0) return static_cast<uint32_t>(asked);
  // Parse() admitted only a number in range here.
  return ParseUploadSettle(Value("upload", "settle"));
}

std::string Settings::ComPortPath(int number) const {
  return Value("ports", "com" + std::to_string(number));
}

std::string Settings::Value(std::string_view section, std::string_view key,
                            std::string_view fallback) const {
  std::optional<std::string> found = RegistryValue(section, key);
  return found ? *found : std::string(fallback);
}

std::optional<std::string> Settings::RegistryValue(
    std::string_view key_path, std::string_view name) const {
  auto section = sections_.find(ascii::Lower(ascii::Trim(key_path)));
  if (section == sections_.end()) return std::nullopt;
  auto value = section->second.find(ascii::Lower(ascii::Trim(name)));
  if (value == section->second.end()) return std::nullopt;
  return value->second;
}

}  // namespace platform
