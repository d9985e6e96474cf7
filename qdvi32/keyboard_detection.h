// The mode probe on each path (check_w95, check_nt4, check_w2000, the USB
// probe) and the detection a download runs while `probe pending` is set.
#ifndef QDV_QDVI32_KEYBOARD_DETECTION_H_
#define QDV_QDVI32_KEYBOARD_DETECTION_H_

#include <stdint.h>

namespace qdvi32 {

// 0 = the keyboard answered (or the probe could not run), 1 = not detected
// (the probe's own failure text is set).
uint8_t check_w95();
uint8_t check_nt4();
uint8_t check_w2000();
uint8_t CheckUsb();

// A download's detection: clears `probe pending`, runs the probe of the
// transfer's path (byte_path.h): up to three runs on the PS/2 paths, one on
// USB, none on serial. False: no keyboard, the result text says on which
// path.
bool DetectForDownload();

}  // namespace qdvi32

#endif  // QDV_QDVI32_KEYBOARD_DETECTION_H_
