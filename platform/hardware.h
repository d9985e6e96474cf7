// The machine's keyboard hardware behind one interface: everything a
// deliverable asks of it, answered by the back end the settings choose
// ([hardware] backend=), the way leveldb's Env hides the operating system.
//
//   - virtual (platform/virtual/, the default): the virtual keyboard of
//     vkbd/ behind the named devices, the controller ports, an in-process
//     serial line and the USB keyboard-hook service; everything works with
//     no keyboard attached.
//   - native (platform/native/): device nodes, the controller ports through
//     ioperm, termios serial lines, the PS/2 port switched to serio_raw for
//     an operation, the keyboard's evdev device as the hook chain's
//     keystroke source.
//
// TheHardware() is chosen once, from the settings the process reads (a test
// that reloads its settings gets the back end of the new ones); it is the
// only place that asks the settings which back end is configured. A test
// may install a back end of its own (ScopedHardware).
//
// What is not hardware stays out: a COM name mapped in [ports] opens its
// device path through termios whatever the back end (serial.cpp decides
// that before it asks here), the operating-system record is a setting.
//
// Errors are returned with a text a user can act on; nothing is thrown.
// Thread: every method may be called from any thread; a back end guards its
// own state. The object lives until the process ends.
#ifndef QDV_PLATFORM_HARDWARE_H_
#define QDV_PLATFORM_HARDWARE_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/calling_convention.h"

namespace platform {

class SerialLine;  // serial_line.h

// One open named device; closed by Close() or at destruction. Used by one
// thread at a time.
class DeviceHandle {
 public:
  virtual ~DeviceHandle() = default;
  // DeviceIoControl; *bytes_returned may exceed output.size() only in
  // error: device.cpp bounds it.
  virtual bool Control(uint32_t code, std::span<const uint8_t> input,
                       std::span<uint8_t> output, size_t* bytes_returned) = 0;
  virtual bool Close() = 0;
  // The filter driver is opened and closed for every byte a transfer sends.
  // A handle that says true here is kept by Device once closed (the last
  // one only), for the next open of the same name through the same back
  // end; Reopen then says whether it may serve again and, if so, is open
  // again. Other handles are destroyed when closed.
  virtual bool KeptWhenClosed() const { return false; }
  virtual bool Reopen() { return false; }
};

// The PS/2 port held for one operation on the PS/2 path; given back when
// the object goes.
class Ps2Hold {
 public:
  virtual ~Ps2Hold() = default;
  // Gives the port back now. False with `warning` set when the keyboard
  // could not be given back as it was (its driver not bound again).
  virtual bool Release(std::string* warning) = 0;
};

// One line of what `qdv doctor` prints.
struct Finding {
  enum class Verdict {
    kOk,    // the path works
    kFail,  // a configured path that will not work, and why
    kNote,  // a fact worth knowing, no fault
  };
  Verdict verdict;
  std::string text;
};

class QDV_EXPORT Hardware {
 public:
  virtual ~Hardware() = default;

  // "virtual" or "native", as the settings spell the back end.
  virtual const char* name() const = 0;

  // The named device `name` ("ZarnQdvDrv", "KEYBOARD": the path without
  // "\\.\"). Null with `error` saying why it is not there.
  virtual std::unique_ptr<DeviceHandle> OpenDevice(std::string_view name,
                                                   std::string* error) = 0;

  // The keyboard controller's ports; only 0x60 and 0x64 reach a back end
  // (device.cpp checks). False when the ports are not there.
  virtual bool ReadControllerPort(uint16_t port, uint8_t* value) = 0;
  virtual bool WriteControllerPort(uint16_t port, uint8_t value) = 0;

  // The line of COM `number` (1 to 255) that [ports] does not map. Null
  // with `error` set when there is none.
  virtual std::unique_ptr<SerialLine> OpenSerialLine(int number,
                                                     std::string* error) = 0;

  // Holds the PS/2 port for one operation on the PS/2 path (its keyboard's
  // bytes both ways, its typed replies to this program). Null with `error`
  // empty when nothing needs holding here; null with `error` set when the
  // keyboard cannot be reached ("<port>: the PS/2 keyboard cannot be
  // reached: <why>"). Sessions that nest are ps2_session.h's business: this
  // is asked once for the outermost.
  virtual std::unique_ptr<Ps2Hold> HoldPs2Port(std::string* error) = 0;

  // The keystroke source of the hook chain (keyboard.h): started when the
  // first hook is installed, stopped when the last one is removed, called
  // in that order. What came of a start is a line of the log.
  virtual void StartKeystrokeSource() = 0;
  virtual void StopKeystrokeSource() = 0;
  // Whether keys reach the hook chain from a source of this back end now.
  virtual bool KeystrokeSourceRunning() = 0;

  // A program opened the device service library: its keyboard is to be
  // there from now on, as a real keyboard is from the start.
  virtual void AttachKeyboard() = 0;

  // The file name of the keyboard-hook service a USB keyboard is reached
  // through when no KeyhookPath is configured, found beside the USB
  // transport library; empty when there is none.
  virtual std::string DefaultUsbService() = 0;

  // The scope of this hardware's named objects (ipc.h): objects of one
  // keyboard meet, those of another never do. Empty: the machine's own
  // names, as a real keyboard-hook service expects them.
  virtual std::string NamedObjectScope() = 0;

  // What `qdv doctor` says of the paths to the keyboard: every configured
  // path that would not work is a kFail with the reason, so an all-clear
  // means the commands will find the keyboard.
  virtual std::vector<Finding> Diagnose() = 0;

 protected:
  // What both back ends say of the COM ports [ports] maps and of the USB
  // keyboard-hook service.
  static void DiagnoseMappedComPorts(std::vector<Finding>* findings,
                                     const char* unmapped_note);
  void DiagnoseUsbService(std::vector<Finding>* findings);
};

// The process's hardware.
QDV_EXPORT Hardware& TheHardware();

// Tests: makes `hardware` the process's hardware while the object lives
// (the one before comes back after). Make it before the test starts threads.
class QDV_EXPORT ScopedHardware {
 public:
  explicit ScopedHardware(Hardware* hardware);
  ~ScopedHardware();
  ScopedHardware(const ScopedHardware&) = delete;
  ScopedHardware& operator=(const ScopedHardware&) = delete;

 private:
  Hardware* previous_;
};

}  // namespace platform

#endif  // QDV_PLATFORM_HARDWARE_H_
