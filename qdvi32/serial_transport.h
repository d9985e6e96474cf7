// The serial port of a "COM..." interface string: the port name rules, fixed
// parameters after a colon or the 24-entry search with the echo EE, the line
// settings and time-outs, one acknowledged byte, and close. The port is open
// from OpenInterface to CloseInterface of one operation.
#ifndef QDV_QDVI32_SERIAL_TRANSPORT_H_
#define QDV_QDVI32_SERIAL_TRANSPORT_H_

#include <stddef.h>
#include <stdint.h>

#include <string_view>

#include "qdvi32/byte_path.h"

namespace qdvi32 {

// From OpenInterface with the upper-cased interface string: copies it (23
// characters at most), takes the port name and chooses the parameters.
// 0 = port open; else the set-up code 1..9 with its result text.
int32_t SerialOpen(std::string_view interface_string);

// One byte, acknowledged with FA: 0, or 145..149 with its result text.
// Pending input and output are discarded before the byte is written, so
// the byte itself is never discarded on a line that still holds it.
uint8_t SerialSendByte(uint8_t byte);

// One read of up to `size` bytes under the port's time-outs. False when the
// read failed (or no port is open); *count = bytes read.
bool SerialRead(uint8_t* buffer, size_t size, size_t* count);

// The answer to a command: one read of up to `size` bytes that ends, once
// the answer has begun, after 100 ms (scaled) without a byte, and else at
// the written total time-out. False when the read failed (or no port is
// open); *count = bytes read.
bool SerialReadAnswer(uint8_t* buffer, size_t size, size_t* count);

// 0, or 15 when closing failed. Nothing open: 0.
int32_t SerialClose();

// The path: every byte acknowledged on the line, no probe (the parameter
// search found the keyboard), replies read from the line.
const BytePath& SerialPath();

}  // namespace qdvi32

#endif  // QDV_QDVI32_SERIAL_TRANSPORT_H_
