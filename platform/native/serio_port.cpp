#include "platform/native/serio_port.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "platform/ascii.h"
#include "platform/bounded_file.h"
#include "platform/clock.h"

namespace platform {
namespace {

constexpr char kPs2Section[] = "ps2";
constexpr char kGroupOfThePackage[] = "qdv";
constexpr uint32_t kDevicePollMs = 10;

std::string LastPart(std::string_view path) {
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path
                                                     : path.substr(slash + 1));
}

// The group a user must join to write `path`: its group when that is not
// root's, else the package's.
std::string GroupToJoin(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && info.st_gid != 0) {
    if (const group* owner = getgrgid(info.st_gid)) return owner->gr_name;
  }
  return kGroupOfThePackage;
}

// Why writing `driver` to the port's drvctl failed, as a user can act on it.
std::string BindFailure(const std::string& folder, const std::string& driver,
                        int code) {
  const std::string drvctl = folder + "/drvctl";
  switch (code) {
    case ENOENT:
    case ENOTDIR:
      return folder + ": no such PS/2 port";
    case EACCES:
    case EPERM:
      return drvctl + ": permission denied: switching the port needs root, "
                      "or the user in the group " +
             GroupToJoin(drvctl) + " (the package's udev rule)";
    case EINVAL:
    case ENODEV:
      return drvctl + ": the kernel has no driver " + driver +
             ": load it with modprobe " + driver;
    default:
      return drvctl + ": cannot bind " + driver + ": " + strerror(code);
  }
}

// The first entry of `folder` whose name begins with `prefix`.
std::string EntryStartingWith(const std::string& folder,
                              std::string_view prefix) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return {};
  std::string found;
  while (const dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name.substr(0, prefix.size()) == prefix) {
      found = name;
      break;
    }
  }
  closedir(dir);
  return found;
}

bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

}  // namespace

std::optional<SerioPortConfig> ConfiguredSerioPort(const Settings& settings) {
  const std::string port = settings.Value(kPs2Section, "port");
  if (port.empty()) return std::nullopt;
  SerioPortConfig config;
  config.name = port;
  config.folder = port.find('/') == std::string::npos
                      ? std::string(kSerioDevicesFolder) + "/" + port
                      : port;
  while (config.folder.size() > 1 && config.folder.back() == '/') {
    config.folder.pop_back();
  }
  config.device = settings.Value(kPs2Section, "device");
  // Settings::Parse admits only 1 or 2.
  if (settings.Value(kPs2Section, "scancodes") == "2") {
    config.scancodes = ScancodeSet::kSet2;
  }
  return config;
}

std::string SerioDriverOf(const std::string& folder) {
  char target[PATH_MAX];
  const std::string link = folder + "/driver";
  const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0) return {};
  return LastPart(std::string_view(target, static_cast<size_t>(n)));
}

std::string SerioDescriptionOf(const std::string& folder) {
  std::string text;
  if (ReadBoundedFile(folder + "/description", 256, &text) != FileRead::kOk) {
    return {};
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

std::string SerioRawDeviceOf(const SerioPortConfig& port, std::string* error) {
  if (!port.device.empty()) {
    if (Exists(port.device)) return port.device;
    *error = port.device + ": no such device";
    return {};
  }
  const std::string name = EntryStartingWith(port.folder + "/misc",
                                             kSerioRawDriver);
  if (name.empty()) {
    const std::string driver = SerioDriverOf(port.folder);
    *error = port.name + " is driven by " +
             (driver.empty() ? std::string("no driver") : driver) +
             ", not serio_raw";
    return {};
  }
  const std::string device = "/dev/" + name;
  if (!Exists(device)) {
    *error = device + ": no such device (udev has not made it)";
    return {};
  }
  return device;
}

bool BindSerioDriver(const std::string& folder, const std::string& driver,
                     std::string* error) {
  const std::string drvctl = folder + "/drvctl";
  // The kernel compares the whole text with the driver's name: no line
  // break after it.
  const int fd = open(drvctl.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) {
    *error = BindFailure(folder, driver, errno);
    return false;
  }
  const ssize_t n = write(fd, driver.data(), driver.size());
  const int code = errno;
  const bool closed = close(fd) == 0;
  if (n != static_cast<ssize_t>(driver.size())) {
    *error = BindFailure(folder, driver, n < 0 ? code : EIO);
    return false;
  }
  if (!closed) {
    *error = BindFailure(folder, driver, errno);
    return false;
  }
  return true;
}

SerioDriverSwitch::SerioDriverSwitch(SerioPortConfig port,
                                     std::string restore_driver)
    : port_(std::move(port)),
      drvctl_(port_.folder + "/drvctl"),
      restore_driver_(std::move(restore_driver)) {}

SerioDriverSwitch::~SerioDriverSwitch() { Restore(); }

std::unique_ptr<SerioDriverSwitch> SerioDriverSwitch::Begin(
    const SerioPortConfig& port, std::string* error) {
  std::unique_ptr<SerioDriverSwitch> ps2 = Prepare(port, error);
  if (!ps2 || !ps2->Switch(error)) return nullptr;
  return ps2;
}

std::unique_ptr<SerioDriverSwitch> SerioDriverSwitch::Prepare(
    const SerioPortConfig& port, std::string* error) {
  if (!Exists(port.folder)) {
    *error = port.folder + ": no such PS/2 port";
    return nullptr;
  }
  const std::string earlier = SerioDriverOf(port.folder);
  std::string restore;
  if (earlier != kSerioRawDriver) {
    restore = earlier.empty() ? std::string(kKeyboardDriver) : earlier;
  }
  return std::unique_ptr<SerioDriverSwitch>(
      new SerioDriverSwitch(port, restore));
}

bool SerioDriverSwitch::Switch(std::string* error) {
  if (!restore_driver_.empty()) {
    armed_ = 1;
    if (!BindSerioDriver(port_.folder, kSerioRawDriver, error)) {
      armed_ = 0;  // nothing was switched: nothing to bind again
      return false;
    }
  }
  const Deadline give_up(kDeviceWaitMs);
  std::string why;
  while ((device_ = SerioRawDeviceOf(port_, &why)).empty()) {
    if (give_up.Expired()) {
      *error = why;
      Restore();
      return false;
    }
    Sleep(kDevicePollMs);
  }
  return true;
}

bool SerioDriverSwitch::Restore(std::string* error) {
  if (!armed_ || restored_) return true;
  // Marked once written: a signal that comes meanwhile writes it too, which
  // binds the same driver twice rather than not at all.
  std::string why;
  const bool bound = BindSerioDriver(port_.folder, restore_driver_, &why);
  restored_ = 1;
  if (!bound && error != nullptr) *error = why;
  return bound;
}

void SerioDriverSwitch::RestoreInSignalHandler() noexcept {
  if (!armed_ || restored_) return;
  const int fd = open(drvctl_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd >= 0) {
    ssize_t ignored = write(fd, restore_driver_.data(), restore_driver_.size());
    (void)ignored;
    close(fd);
  }
  restored_ = 1;
}

}  // namespace platform
