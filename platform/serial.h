// Serial ports: what the Windows serial communications API was to the
// interface library (CreateFile on "COMn", GetCommState/SetCommState,
// SetupComm, GetCommTimeouts/SetCommTimeouts, PurgeComm, ReadFile,
// WriteFile, CloseHandle).
//
// A port is opened by its COM number. Which line it reaches:
//   - a number mapped in [ports] (COM1=/dev/ttyUSB0) opens that device path
//     through termios, whatever the hardware back end (decided here,
//     serial.cpp);
//   - an unmapped number is the hardware's (hardware.h): the in-process line
//     of the virtual keyboard under the virtual back end, /dev/ttyS<n-1>
//     through termios under the native one.
// A missing device, an in-process line with no peer registered, a peer that
// refuses the port and a port already open all fail to open alike, as a
// missing COM port does on Windows.
//
// Line settings are the fields of the Windows device control block that the
// serial transport sets. On a termios line what termios can express is
// applied (baud, data bits, parity, stop bits, XON/XOFF, CTS/RTS flow,
// parity checking, DTR and RTS levels); the rest is kept and read back as
// set. A pseudo-terminal keeps the baud rate but forces 8 data bits and no
// parity, and refuses modem-control calls: neither is an error, and
// line_settings() then reports what the line really does. The in-process
// peer sees every field exactly as set.
//
// Reads and writes follow the Windows time-out model (see Timeouts). A
// time-out is not a failure: the call succeeds with fewer bytes than asked
// for, possibly none. Failures (a line that vanished, a setting out of
// range) return false.
//
// Waits are in the platform's milliseconds, scaled like every other wait of
// the host layer.
//
// Ownership and threads: a SerialPort owns its line and closes it when
// destroyed. One port is used by one thread at a time, as a Windows handle
// was used by the interface library; different ports are independent.
#ifndef QDV_PLATFORM_SERIAL_H_
#define QDV_PLATFORM_SERIAL_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <string_view>

#include "common/calling_convention.h"

namespace platform {

// COM1 to COM255, the names Windows gives serial ports.
inline constexpr int kMaxComPortNumber = 255;

enum class Parity { kNone, kOdd, kEven, kMark, kSpace };
enum class StopBits { kOne, kOneAndHalf, kTwo };
enum class DtrControl { kDisable, kEnable, kHandshake };
enum class RtsControl { kDisable, kEnable, kHandshake, kToggle };

// The device control block fields the serial transport reads and writes.
struct LineSettings {
  uint32_t baud_rate = 9600;
  uint8_t data_bits = 8;  // 5 to 8
  Parity parity = Parity::kNone;
  StopBits stop_bits = StopBits::kOne;
  bool binary = true;            // fBinary
  bool parity_check = false;     // fParity
  bool outx_cts_flow = false;    // fOutxCtsFlow
  bool outx_dsr_flow = false;    // fOutxDsrFlow
  bool dsr_sensitivity = false;  // fDsrSensitivity
  DtrControl dtr_control = DtrControl::kEnable;
  RtsControl rts_control = RtsControl::kEnable;
  bool out_x = false;           // fOutX: XON/XOFF for what the host sends
  bool in_x = false;            // fInX: XON/XOFF for what the host receives
  bool error_char = false;      // fErrorChar
  bool null_strip = false;      // fNull
  bool abort_on_error = false;  // fAbortOnError

  friend bool operator==(const LineSettings&, const LineSettings&) = default;
};

// MAXDWORD, the value that gives some time-out combinations their special
// meaning.
inline constexpr uint32_t kMaxDword = 0xFFFFFFFFu;

// The Windows time-out block, in milliseconds. For a read of n bytes:
//   - interval MAXDWORD, multiplier 0, constant 0: return at once with what
//     has arrived, possibly nothing;
//   - interval MAXDWORD, multiplier MAXDWORD, 0 < constant < MAXDWORD: return
//     at once with what has arrived; if nothing has, return as soon as one
//     byte arrives, or with nothing after `constant`;
//   - otherwise the read ends when n bytes have arrived, when multiplier * n
//     + constant has passed since the start (not used when both are 0), or
//     when `interval` has passed after a byte without the next one (not used
//     when 0; counted only once the first byte is in);
//   - all zero: the read waits for all n bytes.
// A write of n bytes ends after write_multiplier * n + write_constant (not
// used when both are 0) with what went out by then.
struct Timeouts {
  uint32_t read_interval = 0;
  uint32_t read_multiplier = 0;
  uint32_t read_constant = 0;
  uint32_t write_multiplier = 0;
  uint32_t write_constant = 0;

  friend bool operator==(const Timeouts&, const Timeouts&) = default;
};

// What Purge discards (the PurgeComm flags; the values are Windows's).
enum PurgeFlags : unsigned {
  kPurgeOutput = 0x4,  // PURGE_TXCLEAR: bytes written but not yet sent
  kPurgeInput = 0x8,   // PURGE_RXCLEAR: bytes received but not yet read
};

class SerialLine;  // a back end (serial_line.h)

class QDV_EXPORT SerialPort {
 public:
  // A closed port: ok() is false.
  SerialPort();
  ~SerialPort();
  SerialPort(SerialPort&& other) noexcept;
  SerialPort& operator=(SerialPort&& other) noexcept;
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Opens COM `number` (1 or more) as described above. On failure the port
  // is not ok() and `error`, if given, names the port and the reason.
  static SerialPort Open(int number, std::string* error = nullptr);
  // Opens a port by its name: "COMn" or "\\.\COMn", ignoring ASCII case.
  // Any other name fails as a missing port does.
  static SerialPort Open(std::string_view name, std::string* error = nullptr);

  bool ok() const { return line_ != nullptr; }

  // GetCommState: the line's settings as it applies them. False when the
  // port is not open.
  bool GetLineSettings(LineSettings* settings) const;
  // SetCommState: false for a closed port or settings Windows refuses too
  // (baud 0, data bits outside 5-8, 5 data bits with two stop bits, 6-8
  // with one and a half, or a rate the line cannot run at); the line then
  // keeps what it had.
  bool SetLineSettings(const LineSettings& settings);

  // SetupComm: the sizes are advisory, kept and reported, as most drivers
  // treat them. False only for a closed port or a size of 0.
  bool SetBufferSizes(uint32_t input_size, uint32_t output_size);
  uint32_t input_buffer_size() const { return input_buffer_size_; }
  uint32_t output_buffer_size() const { return output_buffer_size_; }

  // GetCommTimeouts/SetCommTimeouts. A new port has all time-outs 0.
  bool GetTimeouts(Timeouts* timeouts) const;
  bool SetTimeouts(const Timeouts& timeouts);

  // PurgeComm with kPurgeInput and/or kPurgeOutput.
  bool Purge(unsigned flags);

  // WriteFile: writes `size` bytes; *written (if given) is what went out,
  // fewer only when the write time-out ended it. False on a failed line.
  bool Write(const void* data, size_t size, size_t* written = nullptr);
  bool WriteByte(uint8_t byte, size_t* written = nullptr);

  // ReadFile: reads up to `size` bytes into `data` under the time-outs;
  // *count (if given) is the number read. False on a failed line.
  bool Read(void* data, size_t size, size_t* count = nullptr);
  // A read of one byte: *count is 1 with the byte in *byte, or 0 after a
  // time-out with *byte unchanged.
  bool ReadByte(uint8_t* byte, size_t* count = nullptr);

  // CloseHandle. Closing a closed port is false; the port is closed either
  // way afterwards.
  bool Close();

 private:
  explicit SerialPort(std::unique_ptr<SerialLine> line);

  std::unique_ptr<SerialLine> line_;
  Timeouts timeouts_;
  uint32_t input_buffer_size_ = 4096;
  uint32_t output_buffer_size_ = 4096;
};

// Why the last SerialPort::Open on this thread failed, naming the port, the
// device path and what the user can do ("COM1: /dev/ttyUSB0: permission
// denied: add the user to the group dialout"); empty after an open that
// worked. What GetLastError was for a COM port: a program shows it beside
// the library's own "Can't open COM1.".
QDV_EXPORT std::string LastSerialOpenFailure();

// Checks settings as SetCommState does, before any back end sees them.
// On false, `error` (if given) names the field.
QDV_EXPORT bool ValidLineSettings(const LineSettings& settings,
                                  std::string* error = nullptr);

}  // namespace platform

#endif  // QDV_PLATFORM_SERIAL_H_
