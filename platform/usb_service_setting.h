// Which keyboard-hook service the USB interface is configured to reach a
// keyboard through: the registry value "KeyhookPath" of the key
// HKEY_LOCAL_MACHINE\SOFTWARE\ZARN\Keyboard\usb, which is the qdv.ini
// section of that name (settings.h). The value is read as into its 256-byte
// buffer, so a path of 256 bytes or more cannot be read. With no value set,
// the hardware's default service serves (hardware.h DefaultUsbService),
// when the back end has one.
//
// One reading for the USB transport library, `qdv`'s advice and `qdv
// doctor`. Thread: any; reads the process's settings.
#ifndef QDV_PLATFORM_USB_SERVICE_SETTING_H_
#define QDV_PLATFORM_USB_SERVICE_SETTING_H_

#include <optional>
#include <string>

#include "common/calling_convention.h"

namespace platform {

inline constexpr char kUsbServiceValueName[] = "KeyhookPath";

struct UsbServiceSetting {
  // The value as configured; none when the section has no KeyhookPath.
  std::optional<std::string> configured;
  // Why the configured value cannot name a service ("KeyhookPath in [...]
  // of /etc/qdv/qdv.ini is 300 bytes long; at most 255 can be read", "...
  // names /x, which does not exist"); empty when it can, or when none is
  // configured.
  std::string problem;
  // The configured value is longer than its buffer: the service cannot
  // even be looked for.
  bool unreadable = false;
};

// The registry key as its qdv.ini section is named.
QDV_EXPORT std::string UsbServiceSection();

QDV_EXPORT UsbServiceSetting ReadUsbServiceSetting();

}  // namespace platform

#endif  // QDV_PLATFORM_USB_SERVICE_SETTING_H_
