// A keyboard whose firmware the control channel may work on from its own
// thread (control_commands.h): the process's virtual keyboard, or one a
// `qdv-vkbd serve` runs on a pseudo-terminal. WithFirmware runs `fn` with the
// firmware while nothing else uses it; `fn` must not call back into the
// keyboard.
#ifndef QDV_VKBD_FIRMWARE_ACCESS_H_
#define QDV_VKBD_FIRMWARE_ACCESS_H_

#include <functional>

#include "common/calling_convention.h"

namespace vkbd {

class Firmware;

class QDV_EXPORT FirmwareAccess {
 public:
  virtual ~FirmwareAccess() = default;
  virtual void WithFirmware(const std::function<void(Firmware&)>& fn) = 0;
};

}  // namespace vkbd

#endif  // QDV_VKBD_FIRMWARE_ACCESS_H_
