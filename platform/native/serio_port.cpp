#include "platform/native/serio_port.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iterator>
#include <string_view>

#include "platform/ascii.h"
#include "platform/bounded_file.h"
#include "platform/clock.h"

namespace platform {
namespace {

constexpr char kPs2Section[] = "ps2";
// The group the package's udev rules give the port's switch and serio_raw's
// device: the keyboard service's, which a technician without the service
// joins too.
constexpr char kGroupOfThePackage[] = "qdvd";
constexpr uint32_t kDevicePollMs = 10;

// The serio port types of linux/serio.h: the two serio_raw drives, and
// what the others a keyboard may be found on are.
constexpr uint8_t kSerio8042 = 0x01;
constexpr uint8_t kSerio8042Translated = 0x06;
struct SerioTypeName {
  uint8_t type;
  const char* name;
};
constexpr SerioTypeName kSerioTypeNames[] = {
    {0x02, "a serial line"},
    {0x05, "a touchpad's pass-through port"},
};
static_assert(std::size(kSerioTypeNames) == 2);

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

// Whether this process may not open `device` yet only because udev has not
// given the node to its group: the kernel makes it root's alone (0600), and
// udev applies the package's rule a moment later (the group first, then the
// mode). A node open to a group and still refused is refused for good (the
// user is not in the group).
bool AwaitsItsGroup(const std::string& device) {
  if (faccessat(AT_FDCWD, device.c_str(), R_OK | W_OK, AT_EACCESS) == 0) {
    return false;
  }
  if (errno != EACCES && errno != EPERM) return false;
  struct stat info;
  if (stat(device.c_str(), &info) != 0 || info.st_uid != 0) return false;
  const mode_t group_rights = S_IRGRP | S_IWGRP;
  return info.st_gid == 0 || (info.st_mode & group_rights) != group_rights;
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

std::optional<uint8_t> SerioPortType(const std::string& folder) {
  std::string text;
  if (ReadBoundedFile(folder + "/id/type", 16, &text) != FileRead::kOk) {
    return std::nullopt;
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
    text.pop_back();
  }
  if (text.empty() || text.size() > 2) return std::nullopt;
  uint8_t type = 0;
  for (char digit : text) {
    const char lower = ascii::ToLower(digit);
    int value;
    if (lower >= '0' && lower <= '9') {
      value = lower - '0';
    } else if (lower >= 'a' && lower <= 'f') {
      value = lower - 'a' + 10;
    } else {
      return std::nullopt;
    }
    type = static_cast<uint8_t>(type << 4 | value);
  }
  return type;
}

bool SerioRawDrivesType(uint8_t type) {
  return type == kSerio8042 || type == kSerio8042Translated;
}

std::string SerioRawCannotDrive(const std::string& folder) {
  const std::optional<uint8_t> type = SerioPortType(folder);
  if (!type || SerioRawDrivesType(*type)) return {};
  char number[3];
  snprintf(number, sizeof number, "%02x", *type);
  std::string kind;
  for (const SerioTypeName& known : kSerioTypeNames) {
    if (known.type == *type) kind = std::string(" (") + known.name + ")";
  }
  return LastPart(folder) + " is a port of type " + number + kind +
         "; serio_raw drives only the PS/2 controller's ports (types 01 and "
         "06)";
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
  while ((device_ = SerioRawDeviceOf(port_, &why)).empty() ||
         AwaitsItsGroup(device_)) {
    if (give_up.Expired()) {
      // A node still refused: opening it says what is missing.
      if (!device_.empty()) return true;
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
