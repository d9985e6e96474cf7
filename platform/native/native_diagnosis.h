// What the native back end says of the machine's PS/2 ports and of the
// keyboard's input device for `qdv doctor` (hardware.h Diagnose): the
// keyboard service (running or not, the port it holds, its programs), each
// serio port with its driver, the configured port's state (its folder, its
// driver, the rights to switch it, serio_raw) when no service owns it, and
// the input device and uinput the hooks need without the service, with the
// frame keys' place in the device's key map. Internal to the native back
// end. Thread: any.
#ifndef QDV_PLATFORM_NATIVE_NATIVE_DIAGNOSIS_H_
#define QDV_PLATFORM_NATIVE_NATIVE_DIAGNOSIS_H_

#include <vector>

#include "platform/hardware.h"

namespace platform {

class ServiceLink;

// The keyboard service: `service` is its link when its socket is there.
void DiagnoseService(ServiceLink* service, std::vector<Finding>* findings);
// `by_service`: the service owns the port, so it is not this program's.
void DiagnosePs2Port(bool by_service, std::vector<Finding>* findings);
// The input device and uinput, and whether the frame keys have keys there.
void DiagnoseKeyboardInput(std::vector<Finding>* findings);

}  // namespace platform

#endif  // QDV_PLATFORM_NATIVE_NATIVE_DIAGNOSIS_H_
