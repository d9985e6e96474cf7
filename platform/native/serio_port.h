// The PS/2 keyboard port as Linux shows it: a serio port in sysfs, whose
// driver is normally atkbd (the port is then the machine's keyboard) and
// which a program owns as a raw byte device once the driver is switched to
// serio_raw. The driver is switched by writing its name to the port's
// "drvctl" file; the raw device then appears as /dev/serio_rawN, its name
// listed in the port's "misc" folder. The kernel counts N up at every
// switch, so the node is looked up anew each time.
//
// Configured in qdv.ini:
//   [ps2]
//   port=serio0          the port: a name under /sys/bus/serio/devices, or
//                        the path of a port's folder
//   device=/dev/...      the raw device, when it is not to be looked up
//   scancodes=1          what the port delivers: 1 through the controller's
//                        translation (a PC's default), 2 without it
//                        (i8042.direct=1); see controller_translation.h
//
// Writing "drvctl" needs root, or write access given by a udev rule (the
// package gives it to the group qdv). Failures are returned with a text a
// user can act on; nothing is thrown.
//
// Thread: the functions may be called from any thread; a SerioDriverSwitch
// is used by one thread, except RestoreInSignalHandler.
#ifndef QDV_PLATFORM_NATIVE_SERIO_PORT_H_
#define QDV_PLATFORM_NATIVE_SERIO_PORT_H_

#include <signal.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/native/controller_translation.h"
#include "platform/settings.h"

namespace platform {

inline constexpr char kSerioDevicesFolder[] = "/sys/bus/serio/devices";
inline constexpr char kSerioRawDriver[] = "serio_raw";
inline constexpr char kKeyboardDriver[] = "atkbd";

struct SerioPortConfig {
  std::string name;    // as configured ("serio0", or the folder's path)
  std::string folder;  // the port's sysfs folder
  std::string device;  // [ps2] device=; empty: looked up in the folder
  ScancodeSet scancodes = ScancodeSet::kSet1;
};

// The [ps2] port of `settings`; none when no port is configured.
std::optional<SerioPortConfig> ConfiguredSerioPort(
    const Settings& settings);

// The driver bound to the port now (the last part of its "driver" link);
// empty when none is.
std::string SerioDriverOf(const std::string& folder);

// The port's "description" ("i8042 KBD port"), empty when it has none.
std::string SerioDescriptionOf(const std::string& folder);

// The port's type as the kernel gives it ("id/type", two hex digits: 01 an
// i8042 port without translation, 06 one with it, 02 a serial line's from
// inputattach); none when the folder says none.
QDV_EXPORT std::optional<uint8_t> SerioPortType(const std::string& folder);

// Whether serio_raw drives ports of `type`: it takes the i8042's only (01
// and 06), so a keyboard on a serial line's serio port cannot be switched
// to it.
QDV_EXPORT bool SerioRawDrivesType(uint8_t type);

// Why serio_raw cannot drive the port in `folder`, in words ("serio2 is a
// port of type 02 (a serial line); serio_raw drives only the PS/2
// controller's ports (types 01 and 06)"); empty when it can, or when the
// type is unknown.
QDV_EXPORT std::string SerioRawCannotDrive(const std::string& folder);

// The raw device of a port bound to serio_raw: [ps2] device= when set, else
// "/dev/" and the name in the port's misc folder. Empty with `error` set
// when there is none (the port is not switched).
std::string SerioRawDeviceOf(const SerioPortConfig& port,
                                        std::string* error);

// Binds `driver` to the port through its "drvctl" file. False with `error`
// saying what is missing (rights, the driver's module, the port).
bool BindSerioDriver(const std::string& folder,
                                const std::string& driver, std::string* error);

// The port switched to serio_raw for the length of an operation.
class SerioDriverSwitch {
 public:
  // How long Begin waits for the raw device to appear and, when the kernel
  // made it root's alone, for udev to give it its group (the package's rule
  // gives it to the group qdv a moment after the switch); scaled by the
  // platform clock.
  static constexpr uint32_t kDeviceWaitMs = 3000;

  // Binds serio_raw to the port and waits until its raw device is there:
  // Prepare and Switch. Null with `error` set when the switch failed; the
  // port is then as it was.
  static std::unique_ptr<SerioDriverSwitch> Begin(const SerioPortConfig& port,
                                                  std::string* error);

  // The switch of `port`, made ready but not done: remembers the driver
  // bound now, to bind it again at the end (atkbd when none is). A port on
  // serio_raw already will be left as it is and not switched back. Null
  // with `error` set when there is no such port. A program makes the
  // object known to its signal handler before it switches.
  static std::unique_ptr<SerioDriverSwitch> Prepare(
      const SerioPortConfig& port, std::string* error);
  // Binds serio_raw and waits until the raw device is there and, unless it
  // is refused for good, this process may open it. False with `error` set
  // when no device came; the earlier driver is bound again then.
  bool Switch(std::string* error);

  ~SerioDriverSwitch();
  SerioDriverSwitch(const SerioDriverSwitch&) = delete;
  SerioDriverSwitch& operator=(const SerioDriverSwitch&) = delete;

  // The raw device found by Begin.
  const std::string& device() const { return device_; }
  // The driver Restore binds; empty when the switch changed nothing.
  const std::string& restore_driver() const { return restore_driver_; }

  // Binds the earlier driver again, once (later calls do nothing and
  // succeed). Also done by the destructor.
  bool Restore(std::string* error = nullptr);

  // Restore for a signal handler: only open, write and close on text made
  // beforehand. Marks the switch restored.
  void RestoreInSignalHandler() noexcept;

 private:
  SerioDriverSwitch(SerioPortConfig port, std::string restore_driver);

  const SerioPortConfig port_;
  const std::string drvctl_;          // the port's drvctl file
  const std::string restore_driver_;  // empty: nothing to restore
  std::string device_;
  // Both sig_atomic_t-sized, read by the signal handler: armed just before
  // drvctl is written (a signal during the write restores too), restored
  // once the earlier driver was written back.
  volatile sig_atomic_t armed_ = 0;
  volatile sig_atomic_t restored_ = 0;
};

}  // namespace platform

#endif  // QDV_PLATFORM_NATIVE_SERIO_PORT_H_
