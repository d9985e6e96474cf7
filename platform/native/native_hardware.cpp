#include "platform/native/native_hardware.h"

#include <sys/stat.h>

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
#include "platform/native/service_link.h"
#include "platform/native/service_socket.h"
#include "platform/serial_line.h"
#include "platform/settings.h"

namespace platform {

namespace {

// The PS/2 port's name for messages: the configured one, else the service's.
std::string PortName(const ServiceLink& service) {
  const std::optional<SerioPortConfig> port = ConfiguredSerioPort(Settings::Get());
  return port ? port->name : service.socket_path();
}

// The filter driver's bytes through the keyboard service; a byte the
// service could not deliver says why in the log.
std::unique_ptr<DeviceHandle> FilterDriverThroughService(
    std::shared_ptr<ServiceLink> service) {
  return OpenFilterDriverOn([service](uint8_t byte) {
    std::string why;
    std::optional<uint8_t> answer = service->Send(byte, &why);
    if (!answer) LogFile().Write("%s keyboard service: %s\n", why.c_str());
    return answer;
  });
}

// The keyboard held for a transfer by the service, given back with a
// kRelease (or by the end of the connection).
class ServiceHold final : public Ps2Hold {
 public:
  explicit ServiceHold(std::shared_ptr<ServiceLink> service)
      : service_(std::move(service)) {}
  ~ServiceHold() override { Release(nullptr); }
  bool Release(std::string*) override {
    if (service_) service_->Release();
    service_.reset();
    return true;
  }

 private:
  std::shared_ptr<ServiceLink> service_;
};

}  // namespace

std::unique_ptr<DeviceHandle> NativeHardware::OpenDevice(std::string_view name,
                                                         std::string* error) {
  if (ascii::EqualsIgnoringCase(name, "ZarnQdvDrv")) {
    if (std::shared_ptr<ServiceLink> service = Service()) {
      if (!service->Connect(error)) return nullptr;
      return FilterDriverThroughService(std::move(service));
    }
    if (ConfiguredSerioPort(Settings::Get())) {
      std::shared_ptr<SerioRawLink> link = PortLink(error);
      if (!link) return nullptr;
      return OpenFilterDriverOn([link](uint8_t byte) { return link->Send(byte); });
    }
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
  if (std::shared_ptr<ServiceLink> service = Service()) {
    std::string why;
    if (!service->Hold(&why)) {
      *error = PortName(*service) + ": the PS/2 keyboard cannot be reached: " + why;
      return nullptr;
    }
    return std::make_unique<ServiceHold>(std::move(service));
  }
  const std::optional<SerioPortConfig> port = ConfiguredSerioPort(Settings::Get());
  if (!port) return nullptr;  // no PS/2 keyboard of ours: nothing to hold
  return HoldSwitchedPort(*port, this, error);
}

void NativeHardware::StartKeystrokeSource() {
  if (std::shared_ptr<ServiceLink> service = Service()) {
    service->WatchKeys(true);
    {
      std::lock_guard<std::mutex> lock(source_mutex_);
      watching_service_ = true;
    }
    LogFile().Write("%s keyboard input: from the keyboard service (%s)\n",
                    service->socket_path().c_str());
    return;
  }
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
  bool watching;
  {
    std::lock_guard<std::mutex> lock(source_mutex_);
    follows = source_follows_hooks_;
    watching = watching_service_;
    source_follows_hooks_ = false;
    watching_service_ = false;
  }
  if (watching) {
    std::lock_guard<std::mutex> lock(service_mutex_);
    if (service_) service_->WatchKeys(false);
  }
  // A source a test started by hand is the test's to stop.
  if (follows) ::platform::StopKeystrokeSource();
}

bool NativeHardware::KeystrokeSourceRunning() {
  {
    std::lock_guard<std::mutex> lock(source_mutex_);
    if (watching_service_) return true;
  }
  return ::platform::KeystrokeSourceRunning();
}

void NativeHardware::AttachKeyboard() {
  if (Service() || !ConfiguredSerioPort(Settings::Get())) return;
  {
    std::lock_guard<std::mutex> lock(service_mutex_);
    if (said_service_missing_) return;
    said_service_missing_ = true;
  }
  LogFile().Write(
      "%s keyboard service: not running (%s): a POS program's commands (display, "
      "beeper, readers) need it to reach the PS/2 keyboard; start qdvd\n",
      ServiceSocketPath(Settings::Get()).c_str());
}

std::shared_ptr<ServiceLink> NativeHardware::Service() {
  const std::string path = ServiceSocketPath(Settings::Get());
  struct stat info;
  // The socket stays while the service restarts, so a program never takes
  // the port from under it.
  if (lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return nullptr;
  std::lock_guard<std::mutex> lock(service_mutex_);
  if (!service_ || service_->socket_path() != path) {
    service_ = std::make_shared<ServiceLink>(path);
  }
  return service_;
}

std::vector<Finding> NativeHardware::Diagnose() {
  std::vector<Finding> findings;
  DiagnoseMappedComPorts(&findings, "COMn is /dev/ttyS<n-1>");
  std::shared_ptr<ServiceLink> service = Service();
  DiagnoseService(service.get(), &findings);
  DiagnosePs2Port(/*by_service=*/service != nullptr, &findings);
  if (!service) DiagnoseKeyboardInput(&findings);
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
