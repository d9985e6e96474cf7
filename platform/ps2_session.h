// The PS/2 keyboard port for the length of one keyboard command, for the
// programs that send one (qdv, kdl): a command on the interface text's PS/2
// path ("AT", "AT / PS2", "at check", ...: common/interface_text.h, the
// interface library's own reading) asks the hardware to hold the port
// (hardware.h HoldPs2Port: under the native back end with a [ps2] port,
// switched to serio_raw, platform/native/ps2_port_hold.h). Any other path,
// and a text the library would refuse (" AT"), leaves the port alone.
//
// Failure: the keyboard cannot be reached: Begin says what is missing, and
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

namespace platform {

class QDV_EXPORT Ps2Session {
 public:
  Ps2Session() = default;
  ~Ps2Session() { End(); }
  Ps2Session(const Ps2Session&) = delete;
  Ps2Session& operator=(const Ps2Session&) = delete;

  // Holds the port when a command on `interface_text` needs it; true when
  // nothing was needed too. False with `error` set to "<port>: the PS/2
  // keyboard cannot be reached: <why>".
  bool Begin(std::string_view interface_text, std::string* error);
  // Gives the port back when this is the last session. False with
  // `warning` set when the keyboard's driver could not be bound again. Done
  // by the destructor too.
  bool End(std::string* warning = nullptr);

  // Whether this session holds the port now.
  bool active() const { return holding_; }

 private:
  bool holding_ = false;
};

}  // namespace platform

#endif  // QDV_PLATFORM_PS2_SESSION_H_
