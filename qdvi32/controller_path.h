// The Windows 95/98 path: bytes written straight to the PS/2 keyboard
// controller (data port 0x60, status/command port 0x64), and the indicator
// tunnel that carries qdv_snd_interface's bytes over it as set-indicators
// commands.
//
// Busy loops without message dispatch, as the controller must be watched
// while the keyboard interrupt is off. Every wait is bounded by a count of
// status reads, so a missing or stuck controller ends in a failure instead
// of a hang; a port that cannot be reached at all fails at once.
#ifndef QDV_QDVI32_CONTROLLER_PATH_H_
#define QDV_QDVI32_CONTROLLER_PATH_H_

#include <stdint.h>

#include "qdvi32/byte_path.h"

namespace qdvi32 {

// One byte to the keyboard as it is, acknowledged with FA: 0, else 1. The
// controller's command byte is 0x00 (interrupt and translation off) during
// the write and 0x41 again afterwards, on every way out.
uint8_t ControllerWrite(uint8_t byte);

// qdv_snd_interface's form: EC and EF only switch the display flag (nothing
// is sent); any other byte b goes as ED, 0x10|low nibble, ED, (0x30 while
// the display flag is set, else 0x20)|high nibble, stopping at the first
// failure. A sent 00 ends the display sequence. The last step's result.
uint8_t TunnelSend(uint8_t byte);

// The path: Send is the tunnel, SendDirect the plain write, the probe
// check_w95 (interface 1).
const BytePath& ControllerPath();

}  // namespace qdvi32

#endif  // QDV_QDVI32_CONTROLLER_PATH_H_
