#include "platform/usb_service_setting.h"

#include <sys/stat.h>

#include "common/qdvusb.h"
#include "platform/settings.h"
#include "platform/string_format.h"

namespace platform {

std::string UsbServiceSection() {
  return std::string("HKEY_LOCAL_MACHINE\\") + QDVUSB_KEYHOOK_KEY +
         QDVUSB_KEYHOOK_SUBKEY;
}

UsbServiceSetting ReadUsbServiceSetting() {
  static_assert(std::string_view(kUsbServiceValueName) == QDVUSB_KEYHOOK_VALUE);
  UsbServiceSetting setting;
  const std::string section = UsbServiceSection();
  const std::string config = Settings::ConfigPath();
  setting.configured =
      Settings::Get().RegistryValue(section, kUsbServiceValueName);
  if (!setting.configured) return setting;
  const std::string& path = *setting.configured;
  if (path.size() >= QDVUSB_KEYHOOK_PATH_SIZE) {
    setting.unreadable = true;
    setting.problem =
        Format("%s in [%s] of %s is %zu bytes long; at most %d can be read",
               kUsbServiceValueName, section.c_str(), config.c_str(), path.size(),
               QDVUSB_KEYHOOK_PATH_SIZE - 1);
    return setting;
  }
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    setting.problem =
        Format("%s in [%s] of %s names %s, which does not exist",
               kUsbServiceValueName, section.c_str(), config.c_str(), path.c_str());
  }
  return setting;
}

}  // namespace platform
