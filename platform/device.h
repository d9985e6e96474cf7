// Named devices, the PS/2 keyboard controller ports and the operating-system
// record: what CreateFile/DeviceIoControl on "\\.\ZarnQdvDrv" and
// "\\.\KEYBOARD", port input and output on 0x60/0x64 and GetVersion were to
// the libraries.
//
// The hardware (hardware.h) serves them:
//   - virtual: the providers registered in virtual_hardware.h. A device is
//     there when a provider is registered under its name; the ports when a
//     port provider is registered.
//   - native: "ZarnQdvDrv" is the PS/2 port itself when [ps2] names one
//     (serio_raw_link.h: the request's byte goes to the keyboard and its
//     answer is awaited). Otherwise a device is there when [devices] maps
//     its name to a device node (ZarnQdvDrv=/dev/zarnqdv) that opens; a
//     control request goes to the node as the ioctl QDV_IOCTL_CONTROL of
//     device_native.cpp, the contract a Linux driver for these devices
//     implements. The ports are reached with ioperm/inb/outb, which needs
//     an x86 machine and root.
// A device that is not there fails to open with a returned failure, exactly
// as a missing Windows device does; nothing is thrown and nothing is shown.
//
// A device is opened without sharing: while one Device holds a name, a
// second open of it in this process fails, as the libraries' opens (share
// mode 0) did on Windows.
//
// Ownership and threads: a Device owns its open device and closes it when
// destroyed; one Device is used by one thread at a time. The port functions
// and GetOsVersion may be called from any thread.
#ifndef QDV_PLATFORM_DEVICE_H_
#define QDV_PLATFORM_DEVICE_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <string_view>

#include "common/calling_convention.h"
#include "platform/settings.h"

namespace platform {

// The keyboard class driver's set-indicators request (ntddkbd.h), which the
// keyboard filter driver behind "\\.\ZarnQdvDrv" carries keyboard bytes on.
inline constexpr uint32_t kIoctlKeyboardSetIndicators = 0x000B0008;

// The PS/2 controller: data port and status (read) / command (write) port.
inline constexpr uint16_t kControllerDataPort = 0x60;
inline constexpr uint16_t kControllerStatusPort = 0x64;

class DeviceHandle;  // a back end's open device (hardware.h)
class Hardware;

class QDV_EXPORT Device {
 public:
  // A closed device: ok() is false.
  Device();
  ~Device();
  Device(Device&& other) noexcept;
  Device& operator=(Device&& other) noexcept;
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // Opens `path`, a Windows device path "\\.\Name" (the prefix as written
  // in C, "\\\\.\\Name"; Name compares ignoring ASCII case). Any other path,
  // a device that is not there and a device already open all give a device
  // that is not ok(), with `error` (if given) saying which and why.
  static Device Open(std::string_view path, std::string* error = nullptr);

  bool ok() const { return handle_ != nullptr; }

  // DeviceIoControl: sends `code` with `input_size` bytes of `input`, lets
  // the device write up to `output_size` bytes into `output` and stores how
  // many it wrote in *bytes_returned (if given; never above output_size).
  // False when the device is closed or refuses the request.
  bool Control(uint32_t code, const void* input, size_t input_size,
               void* output, size_t output_size,
               size_t* bytes_returned = nullptr);

  // CloseHandle. False for a device that is not open.
  bool Close();

 private:
  Device(Hardware* hardware, std::unique_ptr<DeviceHandle> handle, int slot);

  Hardware* hardware_ = nullptr;  // that opened it
  std::unique_ptr<DeviceHandle> handle_;
  int slot_ = -1;  // where the name is held against a second open
};

// The device kept since its close (DeviceHandle::KeptWhenClosed), taken
// away: a back end whose devices it may no longer serve (one registered or
// unregistered) destroys it.
std::unique_ptr<DeviceHandle> TakeKeptDevice();

// Input from / output to the keyboard controller. Only ports 0x60 and 0x64
// are reached; any other port, no port provider (virtual) or no access to
// the ports (native) gives false and leaves *value unchanged.
QDV_EXPORT bool ReadControllerPort(uint16_t port, uint8_t* value);
QDV_EXPORT bool WriteControllerPort(uint16_t port, uint8_t value);

// The operating-system record behind the automatic interface choice, from
// the settings' [system] section.
QDV_EXPORT OsVersion GetOsVersion();

}  // namespace platform

#endif  // QDV_PLATFORM_DEVICE_H_
