// Any baud rate on a termios line, through the kernel's termios2 interface
// (BOTHER): for the rates termios has no constant for (14400, 28800, 56000,
// 128000 ...), which serial adapters run at as well. Kept apart from
// serial_termios.cpp because the kernel's termios2 header and the C
// library's <termios.h> cannot be included together. Internal to
// libqdvplatform.so.
#ifndef QDV_PLATFORM_NATIVE_SERIAL_TERMIOS_RATE_H_
#define QDV_PLATFORM_NATIVE_SERIAL_TERMIOS_RATE_H_

#include <stdint.h>

namespace platform {

// Sets both directions of the open line `fd` to `rate` bits per second,
// leaving every other setting as it is. False when the driver refuses.
bool SetArbitraryBaudRate(int fd, uint32_t rate);

// The rate the line `fd` runs at, as the kernel reports it (also for a
// rate set by a termios constant). False when it cannot be read.
bool ReadBaudRate(int fd, uint32_t* rate);

}  // namespace platform

#endif  // QDV_PLATFORM_NATIVE_SERIAL_TERMIOS_RATE_H_
