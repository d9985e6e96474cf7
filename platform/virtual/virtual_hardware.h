// The seam between the host layer and an in-process model of the keyboard
// hardware (the virtual keyboard of vkbd/, or a test's own peer).
//
// Under backend=virtual the host layer owns no hardware of its own: it hands
// what the libraries send to the objects registered here and returns what
// they answer.
//   - SerialPeer: the far end of the in-process serial line, reached by every
//     COM port the settings do not map (serial.h).
//   - DeviceProvider: the driver behind a named device such as "ZarnQdvDrv"
//     or "KEYBOARD" (device.h), registered under that name.
//   - PortProvider: the PS/2 keyboard controller behind ports 0x60 and 0x64
//     (device.h).
// With nothing registered, the line, the device or the ports are missing,
// and opening them fails as a missing port or device does on Windows.
//
// The embedded default: every program reaches the virtual keyboard with
// nothing set up. When a program opens the device service library
// (hardware.h AttachKeyboard), or else the first time the back end looks
// for a serial peer, a device provider or the port provider in a process
// that has never registered anything, the host layer loads "qdvvkbd" by
// name (once; it stays loaded for the rest of the process) and calls its
// export qdv_vkbd_attach_process_keyboard (vkbd/process_keyboard.h), which
// builds the keyboard from the [vkbd] settings and its state file and
// registers it here. Only when the process's hardware is the virtual back
// end, not with [vkbd] attach=no, and never in a process that registered
// anything itself (a test that plugs its own keyboard, even one it has
// since unplugged). A library that cannot be loaded, or an attach that
// fails, leaves the hardware missing, as before, and says why
// (DefaultVirtualKeyboardProblem).
// A lookup made from inside the attach (on its own thread) does not wait
// for it; one made meanwhile on another thread waits until it is done.
//
// Ownership: the registry holds a shared reference. Unregistering stops new
// opens at once; a line or device opened earlier keeps its object until it
// is closed. Unregister everything and close what reaches it before the code
// of the object is unloaded.
//
// Threads: Register and Unregister may be called from any thread at any
// time. A peer's or provider's methods are called on the thread that uses
// the port or device, with no lock of the registry held, so they may call
// back into the host layer; an object reached from several threads must
// guard its own state.
#ifndef QDV_PLATFORM_VIRTUAL_VIRTUAL_HARDWARE_H_
#define QDV_PLATFORM_VIRTUAL_VIRTUAL_HARDWARE_H_

#include <stddef.h>
#include <stdint.h>

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "common/calling_convention.h"
#include "platform/serial.h"

namespace platform {

// The moment a wait ends, in the machine's monotonic time (already scaled by
// the host layer's clock); no value means "wait without limit".
using WaitDeadline = std::optional<std::chrono::steady_clock::time_point>;

class SerialPeer {
 public:
  virtual ~SerialPeer() = default;

  // The host opens COM `port_number`; false refuses it, and the open fails.
  // The line is open at most once at a time.
  virtual bool HostOpened(int port_number) = 0;
  virtual void HostClosed() = 0;

  // Every SetCommState the host layer accepted, with every field as set.
  // The line starts at LineSettings{} on each open.
  virtual void LineSettingsChanged(const LineSettings& settings) = 0;

  // Bytes the host wrote, all of them (the in-process line never blocks a
  // writer). A reply queued before this returns is there for the next read.
  virtual void HostWrote(std::span<const uint8_t> bytes) = 0;

  // Bytes for the host to read: copies what is waiting, up to
  // `buffer.size()`, into `buffer`; when nothing is waiting, waits until
  // something is or until `deadline`, whichever comes first. Returns the
  // number copied, 0 when the deadline passed with nothing. A deadline in
  // the past asks only for what is waiting now.
  virtual size_t HostRead(std::span<uint8_t> buffer, WaitDeadline deadline) = 0;

  // PurgeComm: discard what waits for the host (kPurgeInput) and/or what the
  // host wrote but the peer has not taken yet (kPurgeOutput).
  virtual void HostPurged(unsigned purge_flags) = 0;
};

class DeviceProvider {
 public:
  virtual ~DeviceProvider() = default;

  // DeviceIoControl on the device `device_name`, spelled as it was
  // registered (so a provider serving several names may compare exactly).
  // Writes at most `output.size()` bytes into `output` and their count into
  // *bytes_returned (the host layer bounds it by output.size()). False
  // reports a refused request.
  virtual bool Control(std::string_view device_name, uint32_t code,
                       std::span<const uint8_t> input,
                       std::span<uint8_t> output, size_t* bytes_returned) = 0;
};

class PortProvider {
 public:
  virtual ~PortProvider() = default;

  // Input from and output to the keyboard controller: port 0x60 (data) or
  // 0x64 (status on input, command on output); other ports never reach it.
  virtual uint8_t In(uint16_t port) = 0;
  virtual void Out(uint16_t port, uint8_t value) = 0;
};

// Makes `peer` the far end of the in-process serial line, replacing any
// earlier one. Null unregisters.
QDV_EXPORT void RegisterSerialPeer(std::shared_ptr<SerialPeer> peer);
// Unregisters `peer` if it is the one registered (so a late Unregister of
// an old peer does not remove its successor).
QDV_EXPORT void UnregisterSerialPeer(const SerialPeer* peer);

// Serves the device "\\.\`name`" (e.g. "ZarnQdvDrv"; names compare ignoring
// ASCII case, as Windows device names do) with `provider`, replacing any
// earlier provider of that name. One provider may serve several names.
QDV_EXPORT void RegisterDeviceProvider(
    std::string_view name, std::shared_ptr<DeviceProvider> provider);
QDV_EXPORT void UnregisterDeviceProvider(std::string_view name,
                                         const DeviceProvider* provider);

QDV_EXPORT void RegisterPortProvider(std::shared_ptr<PortProvider> provider);
QDV_EXPORT void UnregisterPortProvider(const PortProvider* provider);

// Attaches the default keyboard now if the process is to have it (see
// above) and has not had its attempt yet; the keyboard-hook service calls
// it before it looks for the process keyboard. Returns once the attempt is
// over.
QDV_EXPORT void AttachDefaultVirtualKeyboard();

// Why the process has no default keyboard after its attempt ("none plugged
// in ([vkbd] attach=no)", "its library cannot be loaded: ..."); empty when
// it has one, or the attempt is still to come.
std::string DefaultVirtualKeyboardProblem();

// What is registered now (empty when nothing is), for the back ends; each
// first attaches the default keyboard when it is due.
std::shared_ptr<SerialPeer> RegisteredSerialPeer();
// A device as it was registered: the name as spelt then and its provider.
// Shared, never changed: an open device keeps the one it was opened on.
struct RegisteredDevice {
  std::string name;
  std::shared_ptr<DeviceProvider> provider;
};
std::shared_ptr<const RegisteredDevice> RegisteredDeviceNamed(std::string_view name);
// Counts every registration and unregistration of a device: a device opened
// while it read N is still served as it was opened while it reads N.
uint64_t DeviceRegistrations();
std::shared_ptr<PortProvider> RegisteredPortProvider();

}  // namespace platform

#endif  // QDV_PLATFORM_VIRTUAL_VIRTUAL_HARDWARE_H_
