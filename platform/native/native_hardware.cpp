#include "platform/native/native_hardware.h"

#include <optional>
#include <utility>

#include "platform/ascii.h"
#include "platform/log.h"
#include "platform/native/device_native.h"
#include "platform/native/evdev_input.h"
#include "platform/native/keystroke_source.h"
#include "platform/native/native_diagnosis.h"
#include "platform/native/ps2_port_hold.h"
#include "platform/native/serio_port.h"
#include "platform/native/serio_raw_link.h"
#include "platform/serial_line.h"
#include "platform/settings.h"

namespace platform {

std::unique_ptr<DeviceHandle> NativeHardware::OpenDevice(std::string_view name,
                                                         std::string* error) {
  if (ascii::EqualsIgnoringCase(name, "ZarnQdvDrv") &&
      ConfiguredSerioPort(Settings::Get())) {
    std::shared_ptr<SerioRawLink> link = PortLink(error);
    if (!link) return nullptr;
    return OpenFilterDriverOnLink(std::move(link));
  }
  return OpenDeviceNode(name, error);
}

bool NativeHardware::ReadControllerPort(uint16_t port, uint8_t* value) {
  return NativePortIn(port, value);
}

bool NativeHardware::WriteControllerPort(uint16_t port, uint8_t value) {
  return NativePortOut(port, value);
}

std::unique_ptr<SerialLine> NativeHardware::OpenSerialLine(int number,
                                                           std::string* error) {
  return OpenTermiosLine("/dev/ttyS" + std::to_string(number - 1), error);
}

std::unique_ptr<Ps2Hold> NativeHardware::HoldPs2Port(std::string* error) {
  const std::optional<SerioPortConfig> port = ConfiguredSerioPort(Settings::Get());
  if (!port) return nullptr;  // no PS/2 keyboard of ours: nothing to hold
  return HoldSwitchedPort(*port, this, error);
}

void NativeHardware::StartKeystrokeSource() {
  // The port's link types the keyboard's keys itself while it is open.
  if (::platform::KeystrokeSourceRunning() || PortLinkOpen()) return;
  InputEnds ends;
  std::string error;
  if (!OpenInputEnds(Settings::Get(), &ends, &error) ||
      !::platform::StartKeystrokeSource(ends, &error)) {
    LogFile().Write("%s keyboard input: %s\n", error.c_str());
    return;
  }
  {
    std::lock_guard<std::mutex> lock(source_mutex_);
    source_follows_hooks_ = true;
  }
  LogFile().Write("%s keyboard input: %s taken, unswallowed keys passed on\n",
                  ends.name.c_str());
}

void NativeHardware::StopKeystrokeSource() {
  bool follows;
  {
    std::lock_guard<std::mutex> lock(source_mutex_);
    follows = source_follows_hooks_;
    source_follows_hooks_ = false;
  }
  // A source a test started by hand is the test's to stop.
  if (follows) ::platform::StopKeystrokeSource();
}

bool NativeHardware::KeystrokeSourceRunning() {
  return ::platform::KeystrokeSourceRunning();
}

std::vector<Finding> NativeHardware::Diagnose() {
  std::vector<Finding> findings;
  DiagnoseMappedComPorts(&findings, "COMn is /dev/ttyS<n-1>");
  DiagnosePs2Port(&findings);
  DiagnoseKeyboardInput(&findings);
  DiagnoseUsbService(&findings);
  return findings;
}

std::shared_ptr<SerioRawLink> NativeHardware::PortLink(std::string* error) {
  std::lock_guard<std::mutex> lock(link_mutex_);
  if (link_ && link_->alive()) return link_;
  link_.reset();
  const std::optional<SerioPortConfig> port = ConfiguredSerioPort(Settings::Get());
  if (!port) {
    *error = "no PS/2 port configured ([ps2] port=)";
    return nullptr;
  }
  const std::string device = SerioRawDeviceOf(*port, error);
  if (device.empty()) return nullptr;
  link_ = SerioRawLink::Open(device, port->scancodes, error);
  return link_;
}

bool NativeHardware::OpenPortLink(const std::string& device, ScancodeSet scancodes,
                                  std::string* error) {
  std::shared_ptr<SerioRawLink> opened = SerioRawLink::Open(device, scancodes, error);
  std::shared_ptr<SerioRawLink> replaced;
  std::lock_guard<std::mutex> lock(link_mutex_);
  replaced = std::move(link_);
  link_ = std::move(opened);
  return link_ != nullptr;
}

void NativeHardware::ClosePortLink() {
  std::shared_ptr<SerioRawLink> closing;
  {
    std::lock_guard<std::mutex> lock(link_mutex_);
    closing = std::move(link_);
  }
  // Destroyed here, outside the lock, unless a request still holds it.
}

bool NativeHardware::PortLinkOpen() {
  std::lock_guard<std::mutex> lock(link_mutex_);
  return link_ && link_->alive();
}

NativeHardware& NativeBackEnd() {
  static auto* hardware = new NativeHardware;  // used until exit
  return *hardware;
}

}  // namespace platform
