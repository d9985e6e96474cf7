// Attach and Detach (attachments.h).
#include "vkbd/attachments.h"

#include <utility>

#include "vkbd/process_keyboard.h"

namespace vkbd {

AttachedHardware Attach(std::shared_ptr<VirtualKeyboard> keyboard) {
  AttachedHardware attached;
  attached.keyboard = keyboard;
  attached.ports = std::make_shared<ControllerPorts>(keyboard);
  attached.devices = std::make_shared<KeyboardDevices>(keyboard);
  attached.serial = std::make_shared<SerialAttachment>(keyboard);
  platform::RegisterPortProvider(attached.ports);
  platform::RegisterDeviceProvider(KeyboardDevices::kFilterDriverName,
                                   attached.devices);
  platform::RegisterDeviceProvider(KeyboardDevices::kKeyboardDeviceName,
                                   attached.devices);
  platform::RegisterSerialPeer(attached.serial);
  RememberProcessKeyboard(keyboard);
  return attached;
}

void Detach(AttachedHardware* attached) {
  platform::UnregisterPortProvider(attached->ports.get());
  platform::UnregisterDeviceProvider(KeyboardDevices::kFilterDriverName,
                                     attached->devices.get());
  platform::UnregisterDeviceProvider(KeyboardDevices::kKeyboardDeviceName,
                                     attached->devices.get());
  platform::UnregisterSerialPeer(attached->serial.get());
  // With the controller gone nobody can switch its interrupt on again.
  if (attached->keyboard) attached->keyboard->HoldTyping(false);
  ForgetProcessKeyboard(attached->keyboard.get());
  *attached = AttachedHardware{};
}

}  // namespace vkbd
