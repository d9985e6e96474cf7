// The native back end's hold on the PS/2 port for one operation (a command
// of qdv or kdl on the AT interface, which needs the keyboard's bytes both
// ways, bytes the kernel's keyboard driver would take for itself): the port
// is switched from atkbd to serio_raw and the back end's link to its raw
// device opened; at the end the link is closed and the earlier driver bound
// again. While the port is switched the keyboard types nothing for the
// desktop; its keys reach this program only.
//
// The earlier driver comes back on every way out: the end of the hold, a
// failure, and every signal whose default action ends the program: those a
// user or the system sends (SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE,
// SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF) and those
// of a crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP).
// The handler binds the driver again with open, write and close only, then
// lets the signal end the program as it would have. A signal the program
// ignores (a nohup'd SIGHUP) stays ignored. Only SIGKILL (and the machine
// stopping) leaves the port switched; `qdv doctor` says so, and `echo -n
// atkbd > /sys/bus/serio/devices/serio0/drvctl` as root gives it back.
//
// One hold at a time per process (ps2_session.h nests sessions around it).
// Thread: the program's main thread.
#ifndef QDV_PLATFORM_NATIVE_PS2_PORT_HOLD_H_
#define QDV_PLATFORM_NATIVE_PS2_PORT_HOLD_H_

#include <memory>
#include <string>

#include "platform/hardware.h"
#include "platform/native/serio_port.h"

namespace platform {

class NativeHardware;

// Switches `port` and opens `hardware`'s link to it. Null with `error` set
// ("<port>: the PS/2 keyboard cannot be reached: <why>"); the port is as it
// was then.
std::unique_ptr<Ps2Hold> HoldSwitchedPort(const SerioPortConfig& port,
                                          NativeHardware* hardware,
                                          std::string* error);

}  // namespace platform

#endif  // QDV_PLATFORM_NATIVE_PS2_PORT_HOLD_H_
