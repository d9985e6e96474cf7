// One byte over the NT 4.0 keyboard device, acknowledged: the keyboard's
// replies are diverted into the driver's buffer (capture) and polled for FA
// for 1500 ms per attempt; FE (resend) or silence sends again, up to three
// attempts. A busy poll without message dispatch; the library timer runs
// alongside (TimeoutTimer) as the other waits expect.
#ifndef QDV_QDVI32_NT4_PATH_H_
#define QDV_QDVI32_NT4_PATH_H_

#include <stdint.h>

#include "qdvi32/byte_path.h"

namespace qdvi32 {

// 0 = FA came; 1 after three attempts without it.
uint8_t Nt4Send(uint8_t byte);

// The path (interface 2): Send and SendDirect are Nt4Send, the probe
// check_nt4.
const BytePath& Nt4Path();

}  // namespace qdvi32

#endif  // QDV_QDVI32_NT4_PATH_H_
