// The back end of a serial port: one open line, termios (serial_termios.cpp)
// or the in-process line to a registered peer (serial_virtual.cpp). Internal
// to libqdvplatform.so; SerialPort (serial.h) picks the back end and keeps
// the time-out model, so a back end only moves bytes and waits until a
// deadline it is given.
//
// A line is open from its creation to its destruction; Close() ends it
// early and reports whether closing worked. Used by one thread at a time.
#ifndef QDV_PLATFORM_SERIAL_LINE_H_
#define QDV_PLATFORM_SERIAL_LINE_H_

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <memory>
#include <span>
#include <string>

#include "platform/serial.h"
#include "platform/virtual/virtual_hardware.h"

namespace platform {

class SerialLine {
 public:
  virtual ~SerialLine() = default;

  // What the line applies now (settings are checked before they get here).
  virtual bool GetLineSettings(LineSettings* settings) = 0;
  virtual bool SetLineSettings(const LineSettings& settings) = 0;
  virtual bool Purge(unsigned purge_flags) = 0;

  // Writes as much of `bytes` as goes out by `deadline`; the count, or -1
  // when the line failed.
  virtual ssize_t Write(std::span<const uint8_t> bytes,
                        WaitDeadline deadline) = 0;

  // Reads what has arrived, up to `buffer.size()`; when nothing has, waits
  // for something until `deadline`. The count (0: nothing by the deadline),
  // or -1 when the line failed.
  virtual ssize_t ReadSome(std::span<uint8_t> buffer,
                           WaitDeadline deadline) = 0;

  virtual bool Close() = 0;
};

// Opens the device at `path` (a serial port, a USB adapter, a
// pseudo-terminal) in raw mode. Null with `error` set when it cannot.
std::unique_ptr<SerialLine> OpenTermiosLine(const std::string& path,
                                            std::string* error);

// Opens the in-process line for COM `port_number`. Null with `error` set
// when no peer is registered, the peer refuses or the line is already open.
std::unique_ptr<SerialLine> OpenVirtualLine(int port_number,
                                            std::string* error);

}  // namespace platform

#endif  // QDV_PLATFORM_SERIAL_LINE_H_
