#include "platform/native/native_diagnosis.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/input.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>

#include "common/keyboard_commands.h"
#include "common/qdvd_protocol.h"
#include "platform/native/controller_translation.h"
#include "platform/native/evdev_input.h"
#include "platform/native/serio_port.h"
#include "platform/native/service_link.h"
#include "platform/native/service_socket.h"
#include "platform/settings.h"

namespace platform {
namespace {

using Verdict = Finding::Verdict;

bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

std::vector<std::string> SerioPorts() {
  std::vector<std::string> names;
  DIR* dir = opendir(kSerioDevicesFolder);
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') names.push_back(entry->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

std::string DriverText(const std::string& folder) {
  const std::string driver = SerioDriverOf(folder);
  return driver.empty() ? "no driver" : "driver " + driver;
}

// The bus's drivers sit beside its devices: /sys/bus/serio/drivers.
std::string BusDriverFolder(const std::string& port_folder,
                            const std::string& driver) {
  std::string folder = port_folder;
  for (int up = 0; up < 2; ++up) {
    const size_t slash = folder.find_last_of('/');
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash);
  }
  return folder + "/drivers/" + driver;
}

// Who may switch the port: the group its udev rule gave the driver switch,
// else the package's devices' group (a switch still root's alone).
std::string SwitchingGroupOf(const std::string& drvctl) {
  struct stat info;
  if (stat(drvctl.c_str(), &info) == 0 && info.st_gid != 0) {
    if (const group* owner = getgrgid(info.st_gid)) return owner->gr_name;
  }
  return "qdvd";
}

void DiagnoseConfiguredPort(const SerioPortConfig& port,
                            std::vector<Finding>* findings) {
  const std::string subject = "PS/2 port " + port.name + ": ";
  if (!Exists(port.folder)) {
    findings->push_back(
        {Verdict::kFail, subject + port.folder + ": no such PS/2 port"});
    return;
  }
  if (const std::string refused = SerioRawCannotDrive(port.folder); !refused.empty()) {
    findings->push_back({Verdict::kFail, subject + refused});
    return;
  }
  const std::string driver = SerioDriverOf(port.folder);
  if (driver == kSerioRawDriver) {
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
             "the group " + SwitchingGroupOf(drvctl) +
             " (the package's udev rule); on a till the keyboard service qdvd "
             "holds the port for every program"});
    return;
  }
  if (!Exists(BusDriverFolder(port.folder, kSerioRawDriver))) {
    findings->push_back(
        {Verdict::kFail, subject + "the kernel has no driver serio_raw: load "
                                   "it with modprobe serio_raw (the package "
                                   "loads it at boot)"});
    return;
  }
  const char* scancodes = port.scancodes == ScancodeSet::kSet2
                              ? "set 2, translated here"
                              : "set 1, as the controller translates";
  findings->push_back({Verdict::kOk, subject + DriverText(port.folder) +
                                         ", switched to serio_raw for each "
                                         "operation; scancodes " +
                                         scancodes});
}

// The frame keys' scancodes as the kernel's keyboard driver reports them on
// this port: the set-1 codes behind a translating controller, their set-2
// codes without one.
std::vector<uint32_t> FrameScancodes(ScancodeSet scancodes) {
  std::vector<uint32_t> codes;
  for (uint8_t code = qdv::keyboard::kFirstFrameScancode;
       code <= qdv::keyboard::kLastFrameScancode; ++code) {
    if (scancodes == ScancodeSet::kSet1) {
      codes.push_back(code);
      continue;
    }
    std::vector<uint8_t> set2;
    const uint8_t make[] = {code};
    Set1ToSet2(make, &set2);
    if (!set2.empty()) codes.push_back(set2.back());
  }
  return codes;
}

// The frame scancodes the device's key map gives no key: their frames
// would not reach a hook through the input device. Empty when all have one
// (or the map cannot be read: the device check says why).
std::string FrameScancodesWithoutKey(const std::string& device,
                                     ScancodeSet scancodes) {
  const int fd = open(device.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::string();
  std::string missing;
  for (uint32_t code : FrameScancodes(scancodes)) {
    input_keymap_entry entry = {};
    entry.len = sizeof code;
    memcpy(entry.scancode, &code, sizeof code);
    if (ioctl(fd, EVIOCGKEYCODE_V2, &entry) != 0 || entry.keycode == KEY_RESERVED ||
        entry.keycode == KEY_UNKNOWN) {
      char text[8];
      snprintf(text, sizeof text, "%s%02X", missing.empty() ? "" : " ", code);
      missing += text;
    }
  }
  close(fd);
  return missing;
}

}  // namespace

void DiagnoseService(ServiceLink* service, std::vector<Finding>* findings) {
  const std::string path = ServiceSocketPath(Settings::Get());
  if (service == nullptr) {
    if (ConfiguredSerioPort(Settings::Get())) {
      findings->push_back(
          {Verdict::kNote,
           "keyboard service: not running (" + path +
               "): each command switches the PS/2 port itself, and a POS "
               "program's commands cannot reach the keyboard"});
    }
    return;
  }
  qdvd::Message report;
  std::string error;
  if (!service->Report(&report, &error)) {
    findings->push_back({Verdict::kFail, "keyboard service: " + error});
    return;
  }
  report.port[sizeof report.port - 1] = '\0';
  // The service counts this process's own connection too.
  const int others = report.programs > 0 ? report.programs - 1 : 0;
  std::string text = "keyboard service: running (" + path + "), holds " +
                     std::string(report.port) + " (scancodes set " +
                     std::to_string(report.byte) + "); " +
                     std::to_string(others) + " other program(s) connected, " +
                     std::to_string(report.watchers) + " watching keys";
  if (report.holder != 0) {
    text += ", the keyboard held by process " + std::to_string(report.holder);
  }
  findings->push_back({Verdict::kOk, text});
  findings->push_back({Verdict::kOk,
                       "frame keys: read from the keyboard's own scancodes by the "
                       "service, so they reach the hooks whatever the kernel's key map"});
}

void DiagnosePs2Port(bool by_service, std::vector<Finding>* findings) {
  const std::vector<std::string> ports = SerioPorts();
  if (ports.empty()) {
    findings->push_back({Verdict::kNote, std::string("PS/2 ports: none (") +
                                             kSerioDevicesFolder + ")"});
  }
  for (const std::string& name : ports) {
    const std::string folder = std::string(kSerioDevicesFolder) + "/" + name;
    const std::string description = SerioDescriptionOf(folder);
    findings->push_back(
        {Verdict::kNote, "PS/2 port " + name + ": " +
                             (description.empty() ? "" : description + ", ") +
                             DriverText(folder)});
  }
  // The service owns the port: nothing of it is this program's to switch.
  if (by_service) return;
  const std::optional<SerioPortConfig> port = ConfiguredSerioPort(Settings::Get());
  if (!port) {
    findings->push_back(
        {Verdict::kNote,
         "PS/2 keyboard: no port configured ([ps2] port=serio0 reaches the "
         "keyboard on the PC's PS/2 socket)"});
    return;
  }
  DiagnoseConfiguredPort(*port, findings);
}

void DiagnoseKeyboardInput(std::vector<Finding>* findings) {
  const Settings& settings = Settings::Get();
  const bool configured = !settings.Value("input", "device").empty() ||
                          !settings.Value("input", "name").empty();
  InputDeviceFound found;
  std::string error;
  const bool usable = FindInputDevice(settings, &found, &error);
  if (usable) {
    findings->push_back({Verdict::kOk, "keyboard input: " + found.name + " (" +
                                           found.path + ") for the hooks"});
    const std::optional<SerioPortConfig> port = ConfiguredSerioPort(settings);
    const std::string missing = FrameScancodesWithoutKey(
        found.path, port ? port->scancodes : ScancodeSet::kSet1);
    if (!missing.empty()) {
      findings->push_back(
          {Verdict::kFail,
           "frame keys: the scancodes " + missing + " map to no key on " + found.path +
               ", so card, barcode and key-lock frames never reach the hooks: "
               "the package's hwdb entry (60-qdv-keyboard.hwdb) names them, or "
               "run the keyboard service qdvd"});
    }
  } else {
    findings->push_back(
        {configured ? Verdict::kFail : Verdict::kNote, "keyboard input: " + error});
  }
  const bool needed = usable || configured;
  if (UinputUsable(&error)) {
    findings->push_back({Verdict::kOk, "uinput: keys no hook takes are passed on"});
  } else {
    findings->push_back(
        {needed ? Verdict::kFail : Verdict::kNote, "uinput: " + error});
  }
}

}  // namespace platform
