// The native back end's named devices and controller ports (native_hardware.h
// decides which serves a name):
//   - a device node the settings' [devices] section maps a name to
//     (ZarnQdvDrv=/dev/zarnqdv). A Linux driver that stands in for
//     "\\.\ZarnQdvDrv" or "\\.\KEYBOARD" takes each DeviceIoControl as one
//     ioctl QDV_IOCTL_CONTROL (device_native.cpp has the record);
//   - the filter driver "\\.\ZarnQdvDrv" done on the PS/2 port: the
//     unit id 0x00EF sends the request word's low byte as it is, any other
//     unit sets the lock lights (ED, then the value); the request succeeds
//     when the keyboard took every byte (FA, or EE for its echo command) and
//     the last answer is its output byte;
//   - the controller ports 0x60/0x64 through ioperm/inb/outb, on x86 with
//     the rights for it; elsewhere they are not there.
// Internal to the native back end. Thread: a device is used by one thread
// at a time; the port functions by any.
#ifndef QDV_PLATFORM_NATIVE_DEVICE_NATIVE_H_
#define QDV_PLATFORM_NATIVE_DEVICE_NATIVE_H_

#include <stdint.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/hardware.h"

namespace platform {

// Sends one byte to the PS/2 keyboard and returns its answer; none when
// it did not answer (the port's link, or the keyboard service).
using KeyboardByteSender = std::function<std::optional<uint8_t>(uint8_t byte)>;

// The node [devices] maps `name` to, opened; null with `error` set
// ("no such device (not mapped in [devices])", "no such device (<path>:
// <why>)").
std::unique_ptr<DeviceHandle> OpenDeviceNode(std::string_view name,
                                             std::string* error);

// The filter driver's requests as bytes to the keyboard through `send`.
std::unique_ptr<DeviceHandle> OpenFilterDriverOn(KeyboardByteSender send);

// Port input and output; false without access to the ports.
bool NativePortIn(uint16_t port, uint8_t* value);
bool NativePortOut(uint16_t port, uint8_t value);

}  // namespace platform

#endif  // QDV_PLATFORM_NATIVE_DEVICE_NATIVE_H_
