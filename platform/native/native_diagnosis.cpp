#include "platform/native/native_diagnosis.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>

#include "platform/native/evdev_input.h"
#include "platform/native/serio_port.h"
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

void DiagnoseConfiguredPort(const SerioPortConfig& port,
                            std::vector<Finding>* findings) {
  const std::string subject = "PS/2 port " + port.name + ": ";
  if (!Exists(port.folder)) {
    findings->push_back(
        {Verdict::kFail, subject + port.folder + ": no such PS/2 port"});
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
             "the group qdv (the package's udev rule)"});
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

}  // namespace

void DiagnosePs2Port(std::vector<Finding>* findings) {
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
