// The PS/2 keyboard port for the length of one keyboard command, for the
// programs that send one (qdv, kdl). Under the native back end with a
// [ps2] port (serio_port.h), a command on the AT interface needs the
// keyboard's bytes both ways, which the kernel's keyboard driver would take
// for itself: the port is switched from atkbd to serio_raw and the process's
// link to its raw device opened before the command, and at its end the link
// is closed and the earlier driver bound again. While the port is switched
// the keyboard types nothing for the desktop; its keys reach this program
// only.
//
// The earlier driver comes back on every way out: the end of the command,
// a failure, and every signal whose default action ends the program: those
// a user or the system sends (SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE,
// SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF) and
// those of a crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS,
// SIGTRAP). The handler binds the driver again with open, write and close
// only, then lets the signal end the program as it would have. A signal
// the program ignores (a nohup'd SIGHUP) stays ignored. Only SIGKILL (and
// the machine stopping) leaves the port switched; `qdv doctor` says so,
// and `echo -n atkbd > /sys/bus/serio/devices/serio0/drvctl` as root gives
// it back.
//
// Failure: the port cannot be switched (no rights, no serio_raw module, no
// such port) or its raw device not opened: Begin says what is missing, and
// the port is as it was.
//
// Sessions nest: while one holds the port, another in the same process
// (a download started while the information dialog waits for the
// keyboard's typing) rides on it, and the port goes back when the last
// one ends.
//
// Thread: the program's main thread.
#ifndef QDV_PLATFORM_PS2_SESSION_H_
#define QDV_PLATFORM_PS2_SESSION_H_

#include <string>
#include <string_view>

#include "common/calling_convention.h"
#include "platform/native/serio_port.h"

namespace platform {

class QDV_EXPORT Ps2Session {
 public:
  Ps2Session() = default;
  ~Ps2Session() { End(); }
  Ps2Session(const Ps2Session&) = delete;
  Ps2Session& operator=(const Ps2Session&) = delete;

  // Switches the port when a command on `interface_text` needs it (the
  // native back end, a [ps2] port, the AT interface: "AT", "AT / PS2",
  // "at check", ...); true when nothing was needed too. False with `error`
  // set to "<port>: the PS/2 keyboard cannot be reached: <why>".
  bool Begin(std::string_view interface_text, std::string* error);
  // Closes the link and switches the port back. False with `warning` set
  // when the earlier driver could not be bound again. Done by the
  // destructor too.
  bool End(std::string* warning = nullptr);

  // Whether this session holds the port now.
  bool active() const { return holding_; }

 private:
  bool holding_ = false;
};

}  // namespace platform

#endif  // QDV_PLATFORM_PS2_SESSION_H_
