#include "qdvusb/service_path.h"

#include "platform/hardware.h"
#include "platform/module.h"
#include "platform/usb_service_setting.h"

namespace qdvusb {

bool FindServicePath(const void* self, std::string* path,
                     std::string* reason) {
  const platform::UsbServiceSetting setting = platform::ReadUsbServiceSetting();
  if (setting.configured) {
    if (setting.unreadable) {
      *reason = setting.problem;
      return false;
    }
    *path = *setting.configured;
    return true;
  }
  const std::string fallback = platform::TheHardware().DefaultUsbService();
  const std::string self_path = platform::ModulePathOf(self);
  const size_t slash = self_path.rfind('/');
  if (!fallback.empty() && slash != std::string::npos) {
    *path = self_path.substr(0, slash + 1) + fallback;
    return true;
  }
  *reason = std::string("no ") + platform::kUsbServiceValueName + " in [" +
            platform::UsbServiceSection() + "]";
  return false;
}

}  // namespace qdvusb
