#include "cli/usb_setup.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "common/qdvusb.h"
#include "platform/module.h"
#include "platform/settings.h"
#include "platform/string_format.h"

namespace qdv {

using platform::Format;

namespace {

std::string Section() {
  return std::string("HKEY_LOCAL_MACHINE\\") + QDVUSB_KEYHOOK_KEY + QDVUSB_KEYHOOK_SUBKEY;
}

std::optional<std::string> ServicePath() {
  return platform::Settings::Get().RegistryValue(Section(), QDVUSB_KEYHOOK_VALUE);
}

}  // namespace

std::string UsbConfigurationProblem() {
  const platform::Settings& settings = platform::Settings::Get();
  const std::string section = Section();
  const std::string config = platform::Settings::ConfigPath();
  const std::optional<std::string> path = ServicePath();
  if (!path && settings.backend() == platform::HardwareBackend::kNative) {
    return Format(
        "the USB interface needs the keyboard-hook service of the keyboard: name its "
        "library in %s as\n  [%s]\n  %s=/path/to/the/service/library.so",
        config.c_str(), section.c_str(), QDVUSB_KEYHOOK_VALUE);
  }
  if (path && path->size() >= QDVUSB_KEYHOOK_PATH_SIZE) {
    return Format("%s in [%s] of %s is %zu bytes long; at most %d can be read",
                  QDVUSB_KEYHOOK_VALUE, section.c_str(), config.c_str(), path->size(),
                  QDVUSB_KEYHOOK_PATH_SIZE - 1);
  }
  std::error_code ignored;
  if (path && !std::filesystem::exists(*path, ignored)) {
    return Format("%s in [%s] of %s names %s, which does not exist", QDVUSB_KEYHOOK_VALUE,
                  section.c_str(), config.c_str(), path->c_str());
  }
  return std::string();
}

std::string UsbSetupAdvice() {
  std::string problem = UsbConfigurationProblem();
  if (!problem.empty()) return problem;
  // A transport library that refuses to load says why (a service it cannot
  // bind, a shared object of the service it may not use): load it once more
  // to learn it.
  std::string reason;
  if (!platform::Module::Load("QDVUSB.DLL", &reason).ok() && !reason.empty())
    return "the USB transport library could not be loaded: " + reason;
  const std::optional<std::string> path = ServicePath();
  return "the USB transport library (libqdvusb.so beside qdv) could not be loaded or "
         "opened; it needs the keyboard-hook service " +
         (path ? *path : std::string("libkeyhook-virtual.so beside it")) +
         " and a keyboard that service reaches";
}

}  // namespace qdv
