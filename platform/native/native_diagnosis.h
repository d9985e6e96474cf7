// What the native back end says of the machine's PS/2 ports and of the
// keyboard's input device for `qdv doctor` (hardware.h Diagnose): each
// serio port with its driver, the configured port's state (its folder, its
// driver, the rights to switch it, serio_raw), and the input device and
// uinput the hooks need. Internal to the native back end. Thread: any.
#ifndef QDV_PLATFORM_NATIVE_NATIVE_DIAGNOSIS_H_
#define QDV_PLATFORM_NATIVE_NATIVE_DIAGNOSIS_H_

#include <vector>

#include "platform/hardware.h"

namespace platform {

void DiagnosePs2Port(std::vector<Finding>* findings);
void DiagnoseKeyboardInput(std::vector<Finding>* findings);

}  // namespace platform

#endif  // QDV_PLATFORM_NATIVE_NATIVE_DIAGNOSIS_H_
