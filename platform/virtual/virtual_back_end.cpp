#include "platform/virtual/virtual_back_end.h"

#include <utility>

#include "platform/serial_line.h"
#include "platform/settings.h"
#include "platform/virtual/keyboard_state_path.h"
#include "platform/virtual/virtual_hardware.h"

namespace platform {
namespace {

// Kept by Device once closed and opened again while no device was
// registered or unregistered since: the registry takes a kept device away
// at every such change (TakeKeptDevice), so none holds a provider that is
// gone, and Reopen checks the count for an open racing with the change.
class VirtualDevice final : public DeviceHandle {
 public:
  VirtualDevice(std::shared_ptr<const RegisteredDevice> device, uint64_t registrations)
      : device_(std::move(device)), registrations_(registrations) {}

  bool Control(uint32_t code, std::span<const uint8_t> input,
               std::span<uint8_t> output, size_t* bytes_returned) override {
    return open_ && device_->provider->Control(device_->name, code, input,
                                               output, bytes_returned);
  }

  bool Close() override { return std::exchange(open_, false); }

  bool KeptWhenClosed() const override { return true; }

  bool Reopen() override {
    open_ = registrations_ == DeviceRegistrations();
    return open_;
  }

 private:
  std::shared_ptr<const RegisteredDevice> device_;
  uint64_t registrations_;  // DeviceRegistrations() when it was looked up
  bool open_ = true;
};

class VirtualHardware final : public Hardware {
 public:
  const char* name() const override { return "virtual"; }

  std::unique_ptr<DeviceHandle> OpenDevice(std::string_view name,
                                           std::string* error) override {
    const uint64_t registrations = DeviceRegistrations();
    std::shared_ptr<const RegisteredDevice> device = RegisteredDeviceNamed(name);
    if (!device) {
      const std::string problem = DefaultVirtualKeyboardProblem();
      *error = problem.empty() ? "no such device"
                               : "no such device (virtual keyboard: " + problem + ")";
      return nullptr;
    }
    return std::make_unique<VirtualDevice>(std::move(device), registrations);
  }

  bool ReadControllerPort(uint16_t port, uint8_t* value) override {
    std::shared_ptr<PortProvider> provider = RegisteredPortProvider();
    if (!provider) return false;
    *value = provider->In(port);
    return true;
  }

  bool WriteControllerPort(uint16_t port, uint8_t value) override {
    std::shared_ptr<PortProvider> provider = RegisteredPortProvider();
    if (!provider) return false;
    provider->Out(port, value);
    return true;
  }

  std::unique_ptr<SerialLine> OpenSerialLine(int number,
                                             std::string* error) override {
    return OpenVirtualLine(number, error);
  }

  // The virtual keyboard's PS/2 side is the controller ports and the filter
  // driver: nothing of the machine is taken.
  std::unique_ptr<Ps2Hold> HoldPs2Port(std::string*) override { return nullptr; }

  // The virtual keyboard types into the hook chain itself.
  void StartKeystrokeSource() override {}
  void StopKeystrokeSource() override {}
  bool KeystrokeSourceRunning() override { return false; }

  void AttachKeyboard() override { AttachDefaultVirtualKeyboard(); }

  std::string DefaultUsbService() override { return "libkeyhook-virtual.so"; }

  std::string NamedObjectScope() override {
    return VirtualKeyboardScope(VirtualKeyboardStatePath(Settings::Get()));
  }

  std::vector<Finding> Diagnose() override {
    std::vector<Finding> findings;
    DiagnoseKeyboard(&findings);
    DiagnoseMappedComPorts(&findings, "COMn is the virtual keyboard's serial line");
    const std::string port = Settings::Get().Value("ps2", "port");
    findings.push_back(
        {Finding::Verdict::kNote,
         port.empty() ? std::string("PS/2 keyboard: no port configured ([ps2] "
                                    "port=serio0 reaches the keyboard on the "
                                    "PC's PS/2 socket under backend=native)")
                      : "PS/2 keyboard: [ps2] port=" + port +
                            " is used under backend=native only"});
    findings.push_back({Finding::Verdict::kNote,
                        "keyboard input: the virtual keyboard types into the "
                        "hooks (backend=virtual)"});
    DiagnoseUsbService(&findings);
    return findings;
  }

 private:
  // Every path of this back end leads to the virtual keyboard: without one,
  // none works.
  static void DiagnoseKeyboard(std::vector<Finding>* findings) {
    const std::string state = VirtualKeyboardStatePath(Settings::Get());
    AttachDefaultVirtualKeyboard();
    const std::string problem = DefaultVirtualKeyboardProblem();
    if (problem.empty() && RegisteredPortProvider()) {
      findings->push_back({Finding::Verdict::kOk,
                           "virtual keyboard: state file " + state});
      return;
    }
    findings->push_back(
        {Finding::Verdict::kFail,
         "virtual keyboard: " +
             (problem.empty() ? std::string("none plugged in") : problem) +
             "; no path reaches a keyboard"});
  }
};

}  // namespace

Hardware& VirtualBackEnd() {
  static auto* hardware = new VirtualHardware;  // used until exit
  return *hardware;
}

}  // namespace platform
