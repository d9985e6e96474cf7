// The virtual back end of device.h: named devices and controller ports
// served by the providers registered in virtual_hardware.h.
#include <utility>

#include "platform/device_backend.h"
#include "platform/virtual/virtual_hardware.h"

namespace platform {
namespace {

class VirtualDevice final : public DeviceHandle {
 public:
  VirtualDevice(std::string name, std::shared_ptr<DeviceProvider> provider)
      : name_(std::move(name)), provider_(std::move(provider)) {}

  bool Control(uint32_t code, std::span<const uint8_t> input,
               std::span<uint8_t> output, size_t* bytes_returned) override {
    return provider_ &&
           provider_->Control(name_, code, input, output, bytes_returned);
  }

  bool Close() override {
    bool was_open = provider_ != nullptr;
    provider_.reset();
    return was_open;
  }

 private:
  std::string name_;  // as registered
  std::shared_ptr<DeviceProvider> provider_;
};

std::unique_ptr<DeviceHandle> Open(std::string_view name, std::string* error) {
  std::string registered_name;
  std::shared_ptr<DeviceProvider> provider =
      RegisteredDeviceProvider(name, &registered_name);
  if (!provider) {
    *error = "no such device";
    return nullptr;
  }
  return std::make_unique<VirtualDevice>(std::move(registered_name),
                                         std::move(provider));
}

bool PortIn(uint16_t port, uint8_t* value) {
  std::shared_ptr<PortProvider> provider = RegisteredPortProvider();
  if (!provider) return false;
  *value = provider->In(port);
  return true;
}

bool PortOut(uint16_t port, uint8_t value) {
  std::shared_ptr<PortProvider> provider = RegisteredPortProvider();
  if (!provider) return false;
  provider->Out(port, value);
  return true;
}

}  // namespace

const DeviceBackend kVirtualDeviceBackend = {Open, PortIn, PortOut};

}  // namespace platform
