// The NT 4.0 keyboard device "\\.\KEYBOARD" and its keyboard driver's
// private control codes: one request per call, each opening and closing the
// device (the vdd_ exports are these functions under their own names).
//
// Results as the exports give them: the five requests without a meaningful
// answer return the result of closing the device (1), or -1 when the device
// cannot be opened; ReplyAvailable 0 and GetReply 0xFF then; SendByte 0.
// A refused request is not reported. No state; any thread, though the
// device opens once at a time (no sharing).
#ifndef QDV_QDVI32_NT4_DEVICE_H_
#define QDV_QDVI32_NT4_DEVICE_H_

#include <stdint.h>

namespace qdvi32 {

int32_t VddTranslateOn();
int32_t VddTranslateOff();
int32_t VddCapture();
int32_t VddRelease();
int32_t VddClear();
// Non-zero: a reply byte of the keyboard waits in the driver's buffer.
uint32_t VddReplyAvailable();
// The next reply byte.
uint8_t VddGetReply();
// Sends the low byte of `byte` to the keyboard.
int32_t VddSendByte(uint32_t byte);

}  // namespace qdvi32

#endif  // QDV_QDVI32_NT4_DEVICE_H_
