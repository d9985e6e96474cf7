#include "cli/doctor_command.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "cli/exit_status.h"
#include "cli/usb_setup.h"
#include "cli/version_text.h"
#include "common/qdvusb.h"
#include "platform/bounded_file.h"
#include "platform/native/evdev_input.h"
#include "platform/module.h"
#include "platform/serial.h"
#include "platform/native/serio_port.h"
#include "platform/settings.h"

namespace qdv {
namespace {

namespace fs = std::filesystem;

enum class Verdict { kOk, kFail, kNote };

struct Finding {
  Verdict verdict;
  std::string text;
};

using Findings = std::vector<Finding>;

constexpr int kHighestComPort = 255;
constexpr char kUsbSection[] =
    "HKEY_LOCAL_MACHINE\\" QDVUSB_KEYHOOK_KEY QDVUSB_KEYHOOK_SUBKEY;
constexpr char kKeyhookValue[] = QDVUSB_KEYHOOK_VALUE;

// The tool set's parts whose versions are shown, and when a missing one is
// a fault.
enum class Needed { kAlways, kUnderVirtual, kNever };
struct Part {
  const char* name;  // a library's Windows name, or a program's file name
  bool program;
  Needed needed;
  const char* missing;  // what a missing optional part means
};
constexpr Part kParts[] = {
    {"qdvc32.dll", false, Needed::kAlways, ""},
    {"qdvi32.dll", false, Needed::kAlways, ""},
    {"QDVFUNC.DLL", false, Needed::kAlways, ""},
    {"QDVUSB.DLL", false, Needed::kNever, "no USB keyboard can be reached"},
    {"qdvvkbd", false, Needed::kUnderVirtual, "no virtual keyboard"},
    {"keyhook-virtual", false, Needed::kNever,
     "no virtual USB keyboard-hook service"},
    {"qdv-vkbd", true, Needed::kNever, "no virtual keyboard program"},
    {"kdl", true, Needed::kNever, "no window program"},
};
static_assert(std::size(kParts) == 8);

bool Native(const platform::Settings& settings) {
  return settings.backend() == platform::HardwareBackend::kNative;
}

bool Exists(const std::string& path) {
  std::error_code ignored;
  return fs::exists(path, ignored);
}

void CheckSettings(const platform::Settings& settings, Findings* findings) {
  const std::string path = platform::Settings::ConfigPath();
  const char* backend = Native(settings) ? "native" : "virtual";
  std::string text;
  std::string error;
  switch (platform::ReadBoundedFile(path, platform::Settings::kMaxFileBytes,
                                    &text, &error)) {
    case platform::FileRead::kMissing:
      findings->push_back({Verdict::kOk, "settings: " + path +
                                             " (no such file: the defaults), backend " +
                                             backend});
      return;
    case platform::FileRead::kOk:
      break;
    default:
      findings->push_back(
          {Verdict::kFail, "settings: " + error + "; the defaults are used"});
      return;
  }
  std::string warning;
  platform::Settings::Parse(text, &warning);
  if (!warning.empty()) {
    findings->push_back({Verdict::kFail, "settings: " + path + ": " + warning +
                                             "; the defaults are used"});
    return;
  }
  findings->push_back(
      {Verdict::kOk, "settings: " + path + ", backend " + backend});
}

void CheckComPorts(const platform::Settings& settings, Findings* findings) {
  bool any = false;
  for (int number = 1; number <= kHighestComPort; ++number) {
    const std::string device = settings.ComPortPath(number);
    if (device.empty()) continue;
    any = true;
    const std::string name = "COM" + std::to_string(number);
    std::string error;
    platform::SerialPort port = platform::SerialPort::Open(number, &error);
    if (port.ok()) {
      port.Close();
      findings->push_back({Verdict::kOk, name + ": " + device + " opens"});
    } else {
      findings->push_back({Verdict::kFail, error});
    }
  }
  if (!any) {
    findings->push_back(
        {Verdict::kNote,
         Native(settings)
             ? "COM ports: none mapped in [ports]; COMn is /dev/ttyS<n-1>"
             : "COM ports: none mapped in [ports]; COMn is the virtual "
               "keyboard's serial line"});
  }
}

std::vector<std::string> SerioPorts() {
  std::vector<std::string> names;
  DIR* dir = opendir(platform::kSerioDevicesFolder);
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') names.push_back(entry->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

std::string DriverText(const std::string& folder) {
  const std::string driver = platform::SerioDriverOf(folder);
  return driver.empty() ? "no driver" : "driver " + driver;
}

void CheckConfiguredPs2Port(const platform::SerioPortConfig& port,
                            Findings* findings) {
  const std::string subject = "PS/2 port " + port.name + ": ";
  if (!Exists(port.folder)) {
    findings->push_back(
        {Verdict::kFail, subject + port.folder + ": no such PS/2 port"});
    return;
  }
  const std::string driver = platform::SerioDriverOf(port.folder);
  if (driver == platform::kSerioRawDriver) {
    findings->push_back(
        {Verdict::kFail,
         subject + "left on serio_raw, so the keyboard types nothing for the "
                   "desktop; bind its driver again: echo -n atkbd > " +
             port.folder + "/drvctl"});
    return;
  }
  const std::string drvctl = port.folder + "/drvctl";
  if (access(drvctl.c_str(), W_OK) != 0) {
    findings->push_back(
        {Verdict::kFail,
         subject + drvctl +
             ": not writable: switching the port needs root, or the user in "
             "the group qdv (the package's udev rule)"});
    return;
  }
  // The bus's drivers sit beside its devices: /sys/bus/serio/drivers.
  const fs::path raw_driver =
      fs::path(port.folder).parent_path().parent_path() / "drivers" /
      platform::kSerioRawDriver;
  if (!Exists(raw_driver.string())) {
    findings->push_back(
        {Verdict::kFail, subject + "the kernel has no driver serio_raw: load "
                                   "it with modprobe serio_raw (the package "
                                   "loads it at boot)"});
    return;
  }
  const char* scancodes = port.scancodes == platform::ScancodeSet::kSet2
                              ? "set 2, translated here"
                              : "set 1, as the controller translates";
  findings->push_back({Verdict::kOk, subject + DriverText(port.folder) +
                                         ", switched to serio_raw for each "
                                         "operation; scancodes " +
                                         scancodes});
}

void CheckPs2(const platform::Settings& settings, Findings* findings) {
  const std::vector<std::string> ports = SerioPorts();
  if (ports.empty()) {
    findings->push_back({Verdict::kNote,
                         std::string("PS/2 ports: none (") +
                             platform::kSerioDevicesFolder + ")"});
  }
  for (const std::string& name : ports) {
    const std::string folder =
        std::string(platform::kSerioDevicesFolder) + "/" + name;
    const std::string description = platform::SerioDescriptionOf(folder);
    findings->push_back(
        {Verdict::kNote, "PS/2 port " + name + ": " +
                             (description.empty() ? "" : description + ", ") +
                             DriverText(folder)});
  }
  const std::optional<platform::SerioPortConfig> port =
      platform::ConfiguredSerioPort(settings);
  if (!port) {
    findings->push_back(
        {Verdict::kNote,
         "PS/2 keyboard: no port configured ([ps2] port=serio0 reaches the "
         "keyboard on the PC's PS/2 socket)"});
    return;
  }
  if (!Native(settings)) {
    findings->push_back({Verdict::kNote,
                         "PS/2 keyboard: [ps2] port=" + port->name +
                             " is used under backend=native only"});
    return;
  }
  CheckConfiguredPs2Port(*port, findings);
}

void CheckInput(const platform::Settings& settings, Findings* findings) {
  if (!Native(settings)) {
    findings->push_back(
        {Verdict::kNote,
         "keyboard input: the virtual keyboard types into the hooks "
         "(backend=virtual)"});
    return;
  }
  const bool configured =
      !settings.Value("input", "device").empty() ||
      !settings.Value("input", "name").empty();
  platform::InputDeviceFound found;
  std::string error;
  const bool usable = platform::FindInputDevice(settings, &found, &error);
  if (usable) {
    findings->push_back({Verdict::kOk, "keyboard input: " + found.name + " (" +
                                           found.path + ") for the hooks"});
  } else {
    findings->push_back({configured ? Verdict::kFail : Verdict::kNote,
                         "keyboard input: " + error});
  }
  const bool needed = usable || configured;
  if (platform::UinputUsable(&error)) {
    findings->push_back(
        {Verdict::kOk, "uinput: keys no hook takes are passed on"});
  } else {
    findings->push_back(
        {needed ? Verdict::kFail : Verdict::kNote, "uinput: " + error});
  }
}

void CheckUsbService(const platform::Settings& settings, Findings* findings) {
  const std::optional<std::string> path =
      settings.RegistryValue(kUsbSection, kKeyhookValue);
  if (!path) {
    findings->push_back(
        {Verdict::kNote,
         Native(settings)
             ? std::string("USB keyboard-hook service: not configured "
                           "([") + kUsbSection + "] " + kKeyhookValue +
                   "=); no USB keyboard can be reached"
             : std::string("USB keyboard-hook service: the virtual "
                           "keyboard's libkeyhook-virtual.so")});
    return;
  }
  const std::string problem = UsbConfigurationProblem();
  if (problem.empty()) {
    findings->push_back({Verdict::kOk, "USB keyboard-hook service: " + *path});
  } else {
    findings->push_back(
        {Verdict::kFail, "USB keyboard-hook service: " + problem});
  }
}

void CheckVersions(const platform::Settings& settings, Findings* findings) {
  const std::string program = platform::ProgramPath();
  findings->push_back(
      {Verdict::kOk, "qdv " + FileVersionOf(program) + "  " + program});
  const std::string platform_path = platform::ModulePathOf(
      reinterpret_cast<const void*>(&platform::ProgramPath));
  findings->push_back({Verdict::kOk, "libqdvplatform.so " +
                                         FileVersionOf(platform_path) + "  " +
                                         platform_path});
  const std::string folder = fs::path(program).parent_path().string();
  for (const Part& part : kParts) {
    std::string path;
    if (part.program) {
      const std::string beside = folder + "/" + part.name;
      if (Exists(beside)) path = beside;
    } else {
      path = platform::FindLibraryFile(part.name);
    }
    if (!path.empty()) {
      findings->push_back({Verdict::kOk, std::string(part.name) + " " +
                                             FileVersionOf(path) + "  " +
                                             path});
      continue;
    }
    const bool needed = part.needed == Needed::kAlways ||
                        (part.needed == Needed::kUnderVirtual &&
                         !Native(settings));
    findings->push_back(
        {needed ? Verdict::kFail : Verdict::kNote,
         std::string(part.name) + ": not found beside qdv" +
             (needed ? std::string() : std::string(": ") + part.missing)});
  }
}

const char* Label(Verdict verdict) {
  switch (verdict) {
    case Verdict::kOk: return "ok  ";
    case Verdict::kFail: return "FAIL";
    case Verdict::kNote: return "--  ";
  }
  return "?";
}

}  // namespace

int RunDoctor(std::FILE* out) {
  const platform::Settings& settings = platform::Settings::Get();
  Findings findings;
  CheckSettings(settings, &findings);
  CheckComPorts(settings, &findings);
  CheckPs2(settings, &findings);
  CheckInput(settings, &findings);
  CheckUsbService(settings, &findings);
  CheckVersions(settings, &findings);
  size_t failures = 0;
  for (const Finding& finding : findings) {
    std::fprintf(out, "%s  %s\n", Label(finding.verdict), finding.text.c_str());
    if (finding.verdict == Verdict::kFail) ++failures;
  }
  if (failures == 0) {
    std::fprintf(out, "every configured path is usable\n");
    return kExitOk;
  }
  std::fprintf(out, "%zu problem(s): see the lines marked FAIL\n", failures);
  return kExitErrors;
}

}  // namespace qdv
