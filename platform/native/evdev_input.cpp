#include "platform/native/evdev_input.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/input.h>
#include <linux/uinput.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <vector>

namespace platform {
namespace {

constexpr char kInputSection[] = "input";
constexpr char kPassedOnName[] = "QDV keys passed on";
constexpr int kLockLights[] = {LED_NUML, LED_CAPSL, LED_SCROLLL};
static_assert(std::size(kLockLights) == 3);

// The group that grants `path`: its own when that is not root's, else the
// package's.
std::string GroupOf(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && info.st_gid != 0) {
    if (const group* owner = getgrgid(info.st_gid)) return owner->gr_name;
  }
  return "qdv";
}

std::string RightsMissing(const std::string& path) {
  return path + ": permission denied: run as root, or add the user to the group " +
         GroupOf(path) + " (the package's udev rule)";
}

std::string OpenFailure(const std::string& path, int code) {
  if (code == EACCES || code == EPERM) return RightsMissing(path);
  if (code == ENOENT || code == ENODEV || code == ENXIO) {
    return path + ": no such device";
  }
  return path + ": " + strerror(code);
}

int OpenDevice(const std::string& path) {
  return open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
}

std::string NameOf(int fd) {
  char name[256] = {};
  if (ioctl(fd, EVIOCGNAME(sizeof name - 1), name) < 0) return {};
  return name;
}

bool AtScancodes(int fd, const std::string& name) {
  input_id id{};
  return ioctl(fd, EVIOCGID, &id) == 0 && id.bustype == BUS_I8042 &&
         name.find("Translated") != std::string::npos;
}

std::vector<std::string> EventDevices() {
  std::vector<std::string> paths;
  DIR* dir = opendir(kInputFolder);
  if (dir == nullptr) return paths;
  while (const dirent* entry = readdir(dir)) {
    if (strncmp(entry->d_name, "event", 5) == 0) {
      paths.push_back(std::string(kInputFolder) + "/" + entry->d_name);
    }
  }
  closedir(dir);
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Opens the keyboard's device: the fd, or -1 with `error` set.
int OpenKeyboardDevice(const Settings& settings, InputDeviceFound* found,
                       std::string* error) {
  const std::string configured = settings.Value(kInputSection, "device");
  if (!configured.empty()) {
    const int fd = OpenDevice(configured);
    if (fd < 0) {
      *error = OpenFailure(configured, errno);
      return -1;
    }
    found->path = configured;
    found->name = NameOf(fd);
    found->at_scancodes = AtScancodes(fd, found->name);
    return fd;
  }
  const std::string wanted =
      settings.Value(kInputSection, "name", kDefaultKeyboardName);
  std::vector<std::string> paths = EventDevices();
  if (paths.empty()) {
    *error = std::string("no input devices (") + kInputFolder +
             " is empty or missing)";
    return -1;
  }
  std::string refused;
  for (const std::string& path : paths) {
    const int fd = OpenDevice(path);
    if (fd < 0) {
      if (refused.empty() && (errno == EACCES || errno == EPERM)) {
        refused = path;
      }
      continue;
    }
    const std::string name = NameOf(fd);
    if (name == wanted) {
      found->path = path;
      found->name = name;
      found->at_scancodes = AtScancodes(fd, name);
      return fd;
    }
    close(fd);
  }
  *error = "no input device named \"" + wanted + "\"";
  if (!refused.empty()) *error += " among those readable; " + RightsMissing(refused);
  return -1;
}

// A uinput keyboard with the keys and lights of `source`: its fd, or -1.
int MakePassOnKeyboard(int source, std::string* error) {
  std::array<uint8_t, KEY_MAX / 8 + 1> keys{};
  if (ioctl(source, EVIOCGBIT(EV_KEY, sizeof keys), keys.data()) < 0) {
    keys.fill(0xFF);  // every key then
  }
  return MakeUinputKeyboard(keys, kPassedOnName, error);
}

void DestroyUinput(int fd) { ioctl(fd, UI_DEV_DESTROY); }

}  // namespace

int MakeUinputKeyboard(std::span<const uint8_t> keys, const std::string& name,
                       std::string* error) {
  const int fd = open(kUinputDevice, O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = errno == ENOENT || errno == ENODEV
                 ? std::string(kUinputDevice) +
                       ": no such device: load the module uinput"
                 : OpenFailure(kUinputDevice, errno);
    return -1;
  }
  bool ok = ioctl(fd, UI_SET_EVBIT, EV_KEY) == 0 &&
            ioctl(fd, UI_SET_EVBIT, EV_SYN) == 0 &&
            ioctl(fd, UI_SET_EVBIT, EV_LED) == 0;
  for (size_t code = 1; ok && code <= KEY_MAX && code / 8 < keys.size(); ++code) {
    if (keys[code / 8] & (1 << (code % 8))) {
      ok = ioctl(fd, UI_SET_KEYBIT, static_cast<int>(code)) == 0;
    }
  }
  for (int light : kLockLights) ok = ok && ioctl(fd, UI_SET_LEDBIT, light) == 0;
  uinput_setup setup{};
  setup.id.bustype = BUS_VIRTUAL;
  strncpy(setup.name, name.c_str(), sizeof setup.name - 1);
  ok = ok && ioctl(fd, UI_DEV_SETUP, &setup) == 0 &&
       ioctl(fd, UI_DEV_CREATE) == 0;
  if (!ok) {
    *error = std::string(kUinputDevice) + ": cannot make a keyboard: " +
             strerror(errno);
    close(fd);
    return -1;
  }
  return fd;
}

bool FindInputDevice(const Settings& settings, InputDeviceFound* found,
                     std::string* error) {
  const int fd = OpenKeyboardDevice(settings, found, error);
  if (fd < 0) return false;
  close(fd);
  return true;
}

bool UinputUsable(std::string* error) {
  const int fd = open(kUinputDevice, O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    *error = errno == ENOENT || errno == ENODEV
                 ? std::string(kUinputDevice) +
                       ": no such device: load the module uinput"
                 : OpenFailure(kUinputDevice, errno);
    return false;
  }
  close(fd);
  return true;
}

bool OpenInputEnds(const Settings& settings, InputEnds* ends,
                   std::string* error) {
  InputDeviceFound found;
  const int events = OpenKeyboardDevice(settings, &found, error);
  if (events < 0) return false;
  const int pass_on = MakePassOnKeyboard(events, error);
  if (pass_on < 0) {
    close(events);
    return false;
  }
  ends->events = events;
  ends->pass_on = pass_on;
  ends->name = found.name + " (" + found.path + ")";
  ends->at_scancodes = found.at_scancodes;
  ends->grab = GrabEvdevDevice;
  ends->destroy_pass_on = DestroyUinput;
  return true;
}

int GrabEvdevDevice(int fd, bool take) {
  return ioctl(fd, EVIOCGRAB, take ? 1 : 0) == 0 ? 0 : errno;
}

}  // namespace platform
