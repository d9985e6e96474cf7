// The native back end of hardware.h: the machine's real keyboard hardware.
//
// The PS/2 POS keyboard is reached through the till's keyboard service
// (qdvd) when it runs, that is when its socket is there
// (service_socket.h): the filter driver's bytes, the hold of a transfer and
// the hook chain's keys all go through its link (service_link.h), and the
// port stays the service's. Without the service (a technician's laptop):
//   - Named devices: "\\.\ZarnQdvDrv" is the PS/2 port itself when [ps2]
//     names one (the filter driver's requests become the port's bytes, over
//     the port's link below); otherwise a device node [devices] maps the
//     name to (device_native.h).
//   - The PS/2 port, held for an operation (ps2_port_hold.h): switched to
//     serio_raw, the port's link opened, switched back at the end.
//   - The hook chain's keystroke source: the keyboard's evdev device,
//     grabbed, its unswallowed keys passed on through uinput
//     (keystroke_source.h), except while the port's link is open: its
//     reader types the keyboard's keys itself. A POS program says once in
//     the log that it needs the service for its commands.
// Either way:
//   - The controller ports through ioperm (x86 and root).
//   - Serial lines: /dev/ttyS<n-1> for COM n, through termios.
//
// The port's link is this object's: opened when a hold switches the port,
// or at the filter driver's first use on a port already on serio_raw, and
// kept until the hold ends, so the keystrokes typed between two requests
// are not lost.
//
// Internal to libqdvplatform.so (tests link the back end's objects and may
// install their own copy as the process's hardware). Thread: any.
#ifndef QDV_PLATFORM_NATIVE_NATIVE_HARDWARE_H_
#define QDV_PLATFORM_NATIVE_NATIVE_HARDWARE_H_

#include <memory>
#include <mutex>
#include <string>

#include "platform/hardware.h"
#include "platform/native/controller_translation.h"

namespace platform {

class SerioRawLink;
class ServiceLink;

class NativeHardware final : public Hardware {
 public:
  const char* name() const override { return "native"; }
  std::unique_ptr<DeviceHandle> OpenDevice(std::string_view name,
                                           std::string* error) override;
  bool ReadControllerPort(uint16_t port, uint8_t* value) override;
  bool WriteControllerPort(uint16_t port, uint8_t value) override;
  std::unique_ptr<SerialLine> OpenSerialLine(int number,
                                             std::string* error) override;
  std::unique_ptr<Ps2Hold> HoldPs2Port(std::string* error) override;
  void StartKeystrokeSource() override;
  void StopKeystrokeSource() override;
  bool KeystrokeSourceRunning() override;
  void AttachKeyboard() override;
  std::string DefaultUsbService() override { return std::string(); }
  std::string NamedObjectScope() override { return std::string(); }
  std::vector<Finding> Diagnose() override;

  // The link to the [ps2] port, opened now if it is not (the port must be
  // on serio_raw already). Null with `error` set when no port is configured
  // or it cannot be opened.
  std::shared_ptr<SerioRawLink> PortLink(std::string* error);
  // Opens the link to `device` (replacing an open one): right after a hold
  // switched the port.
  bool OpenPortLink(const std::string& device, ScancodeSet scancodes,
                    std::string* error);
  // Closes it: before the port is switched back.
  void ClosePortLink();
  bool PortLinkOpen();

  // The link to the keyboard service when its socket is there (it runs, or
  // restarts); null when there is none.
  std::shared_ptr<ServiceLink> Service();

 private:
  std::mutex service_mutex_;
  std::shared_ptr<ServiceLink> service_;
  bool said_service_missing_ = false;

  std::mutex link_mutex_;
  std::shared_ptr<SerioRawLink> link_;

  std::mutex source_mutex_;
  bool source_follows_hooks_ = false;  // started by the first hook
  bool watching_service_ = false;      // the hooks' keys come from the service
};

// The process's native back end.
NativeHardware& NativeBackEnd();

}  // namespace platform

#endif  // QDV_PLATFORM_NATIVE_NATIVE_HARDWARE_H_
