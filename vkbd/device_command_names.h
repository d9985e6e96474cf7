// The names the virtual keyboard gives the peripheral and device commands
// it receives (the byte after EF), for the log of `qdv-vkbd log`.
//
// Constant data; no threads.
#ifndef QDV_VKBD_DEVICE_COMMAND_NAMES_H_
#define QDV_VKBD_DEVICE_COMMAND_NAMES_H_

#include <stdint.h>

#include <string_view>

#include "common/calling_convention.h"

namespace vkbd {

// The command's name ("beep", "card reader: automatic input off", ...);
// empty for a byte that is no peripheral or device command.
QDV_EXPORT std::string_view DeviceCommandName(uint8_t command);

}  // namespace vkbd

#endif  // QDV_VKBD_DEVICE_COMMAND_NAMES_H_
