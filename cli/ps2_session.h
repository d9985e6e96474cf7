// The PS/2 keyboard port for the length of one keyboard command. Under the
// native back end with a [ps2] port (platform/serio_port.h), a command on
// the AT interface needs the keyboard's bytes both ways, which the kernel's
// keyboard driver would take for itself: the port is switched from atkbd to
// serio_raw and the host layer's link to its raw device opened before the
// command, and at its end the link is closed and the earlier driver bound
// again. While the port is switched the keyboard types nothing for the
// desktop; its keys reach this program only.
//
// The earlier driver comes back on every way out: the end of the command,
// a failure, and the signals that end qdv (SIGHUP, SIGINT, SIGQUIT,
// SIGTERM, SIGPIPE), whose handler binds it again and then lets the signal
// end the program as it would have. Only SIGKILL leaves the port switched.
//
// Failure: the port cannot be switched (no rights, no serio_raw module, no
// such port) or its raw device not opened: "qdv: error: ..." on `err` says
// what is missing, and the port is as it was.
//
// Thread: the main thread; one session at a time.
#ifndef QDV_CLI_PS2_SESSION_H_
#define QDV_CLI_PS2_SESSION_H_

#include <cstdio>
#include <memory>

#include "cli/interface_record.h"
#include "platform/serio_port.h"

namespace qdv {

class Ps2Session {
 public:
  Ps2Session() = default;
  ~Ps2Session() { End(); }
  Ps2Session(const Ps2Session&) = delete;
  Ps2Session& operator=(const Ps2Session&) = delete;

  // Switches the port when `choice` needs it (see above); true when nothing
  // was needed too. False after the error line.
  bool Begin(const InterfaceChoice& choice, std::FILE* err);
  // Closes the link and switches the port back; a warning on `err` when the
  // earlier driver cannot be bound again. Done by the destructor too.
  void End(std::FILE* err = stderr);

 private:
  std::unique_ptr<platform::SerioDriverSwitch> switch_;
  bool caught_ = false;  // the ending signals are ours
};

}  // namespace qdv

#endif  // QDV_CLI_PS2_SESSION_H_
