// The Windows 2000/XP path: one byte per request to the keyboard filter
// driver "\\.\ZarnQdvDrv", carried in a set-indicators request whose unit
// id 0x00EF tells the driver to send the word's low byte as it is. The
// device is opened and closed for every byte.
#ifndef QDV_QDVI32_FILTER_DRIVER_PATH_H_
#define QDV_QDVI32_FILTER_DRIVER_PATH_H_

#include <stdint.h>

#include "qdvi32/byte_path.h"

namespace qdvi32 {

// 0 = the driver's request succeeded; 1 = it failed or the device is absent.
uint8_t FilterDriverSend(uint8_t byte);

// The path (interface 3): Send and SendDirect are FilterDriverSend, the
// download's probe check_w2000; qdv_chk_interface does not contact the
// keyboard on it.
const BytePath& FilterDriverPath();

}  // namespace qdvi32

#endif  // QDV_QDVI32_FILTER_DRIVER_PATH_H_
