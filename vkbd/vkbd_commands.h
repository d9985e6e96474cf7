// The commands of `qdv-vkbd`, each run on the [vkbd] configuration and the
// state file it names, each returning the program's exit status: 0 done,
// 1 the command ran and failed (a state file that cannot be written, a
// pseudo-terminal that cannot be made), 2 the command could not start (bad
// arguments; main.cpp reports those).
//
// Output: `show` and `serve` write their report to `out`; warnings and
// errors go to stderr as "qdv-vkbd: ...".
#ifndef QDV_VKBD_VKBD_COMMANDS_H_
#define QDV_VKBD_VKBD_COMMANDS_H_

#include <stdio.h>

#include <string>

#include "vkbd/vkbd_config.h"

namespace vkbd {

enum ExitStatus : int { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

// Prints what the state file holds (the factory state when there is none).
int ShowCommand(const VkbdConfig& config, FILE* out);

// A power-on of the stored keyboard: display, readers and indicators start
// over, the memory stays; with `factory` the memory gets the factory
// keytable (the firmware ID stays).
int ResetCommand(const VkbdConfig& config, bool factory);

// Runs the serial keyboard on a pseudo-terminal until SIGINT or SIGTERM:
// prints the slave's path on a line of its own, makes `link` (if not empty)
// a symbolic link to it, and saves the state file at the start (a bad
// file is replaced by the factory state there) and after every change. The
// caller has blocked SIGINT and SIGTERM in every thread.
int ServeCommand(const VkbdConfig& config, const std::string& link, FILE* out);

}  // namespace vkbd

#endif  // QDV_VKBD_VKBD_COMMANDS_H_
