// The back ends of device.h: the virtual one (device_virtual.cpp) hands
// requests to the providers of virtual_hardware.h, the native one
// (device_native.cpp) to device nodes and the real controller ports.
// Internal to libqdvplatform.so; device.cpp chooses one per call from the
// settings and does what both share (the path form, the exclusive open,
// the port check, the bound on returned counts).
#ifndef QDV_PLATFORM_DEVICE_BACKEND_H_
#define QDV_PLATFORM_DEVICE_BACKEND_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// One open device; closed by Close() or at destruction.
class DeviceHandle {
 public:
  virtual ~DeviceHandle() = default;
  virtual bool Control(uint32_t code, std::span<const uint8_t> input,
                       std::span<uint8_t> output, size_t* bytes_returned) = 0;
  virtual bool Close() = 0;
};

struct DeviceBackend {
  // Opens the device `name` (without "\\.\"); null with `error` set when it
  // is not there.
  std::unique_ptr<DeviceHandle> (*open)(std::string_view name,
                                        std::string* error);
  // Port input and output; only called for 0x60 and 0x64.
  bool (*port_in)(uint16_t port, uint8_t* value);
  bool (*port_out)(uint16_t port, uint8_t value);
};

extern const DeviceBackend kVirtualDeviceBackend;
extern const DeviceBackend kNativeDeviceBackend;

}  // namespace platform

#endif  // QDV_PLATFORM_DEVICE_BACKEND_H_
