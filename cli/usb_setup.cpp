#include "cli/usb_setup.h"

#include "platform/hardware.h"
#include "platform/module.h"
#include "platform/settings.h"
#include "platform/string_format.h"
#include "platform/usb_service_setting.h"

namespace qdv {

using platform::Format;

std::string UsbConfigurationProblem() {
  const platform::UsbServiceSetting setting = platform::ReadUsbServiceSetting();
  if (setting.configured) {
    return setting.problem;
  }
  if (!platform::TheHardware().DefaultUsbService().empty()) return std::string();
  return Format(
      "the USB interface needs the keyboard-hook service of the keyboard: name its "
      "library in %s as\n  [%s]\n  %s=/path/to/the/service/library.so",
      platform::Settings::ConfigPath().c_str(), platform::UsbServiceSection().c_str(),
      platform::kUsbServiceValueName);
}

std::string UsbSetupAdvice() {
  std::string problem = UsbConfigurationProblem();
  if (!problem.empty()) return problem;
  const platform::UsbServiceSetting setting = platform::ReadUsbServiceSetting();
  const std::string service =
      setting.configured ? *setting.configured
                         : platform::TheHardware().DefaultUsbService() + " beside it";
  // The library says nothing in words; loading it here gives its reason.
  std::string why;
  if (!platform::Module::Load("QDVUSB.DLL", &why).ok()) {
    return "the USB transport library could not be loaded with the keyboard-hook service " +
           service + ": " + why;
  }
  return "the USB transport library loads with the keyboard-hook service " + service +
         ", but no keyboard answered through it";
}

}  // namespace qdv
