// qdv_snd_cmd: raw command bytes to the keyboard, with the interface opened
// and the device service library bound around them, and on a serial port
// the keyboard's answer text read back.
//
// The command buffer is 257 bytes by contract and nothing outside them is
// ever read or written: the count is taken as 0 when negative and 257 when
// larger, and the answer (at most 256 bytes and its NUL) fits as well.
//
// On a serial port the answer is read until 100 ms of silence once it has
// begun (serial_transport.h); the keyboard enable F4 alone, which the
// keyboard acknowledges and never answers, reads no answer at all.
#ifndef QDV_QDVI32_COMMAND_SENDER_H_
#define QDV_QDVI32_COMMAND_SENDER_H_

#include <stddef.h>
#include <stdint.h>

namespace qdvi32 {

inline constexpr size_t kCommandBufferSize = 257;

// Results: 0 = sent; the failing byte's code (its position in the record);
// an OpenInterface code (negative); or, when the device service library
// cannot be opened, OpenKeyboard's code (16 not loaded, 1 not bound, 2
// qdv_open refused) with nothing sent. A null count or buffer sends
// nothing. The record (may be null) carries the interface string in.
int32_t SendCommand(int32_t* count, uint8_t* buffer, char* record);

}  // namespace qdvi32

#endif  // QDV_QDVI32_COMMAND_SENDER_H_
