// The commands of `qdv-vkbd`, each run on the [vkbd] configuration and the
// keyboard kept in the state file it names (shared with every process that
// attaches it: shared_state.h), each returning the program's exit status:
// 0 done, 1 the command ran and failed (a state file that cannot be
// written, a pseudo-terminal that cannot be made), 2 the command could not
// start (bad arguments; main.cpp reports those).
//
// Output: `show` and `serve` write their report to `out`; warnings and
// errors go to stderr as "qdv-vkbd: ...".
#ifndef QDV_VKBD_VKBD_COMMANDS_H_
#define QDV_VKBD_VKBD_COMMANDS_H_

#include <stdio.h>

#include <string>

#include "platform/native/controller_translation.h"
#include "vkbd/vkbd_config.h"

namespace vkbd {

enum ExitStatus : int { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

// Prints what the state file holds now (the factory state when there is
// none; nothing is made or changed).
int ShowCommand(const VkbdConfig& config, FILE* out);

// A power-on of the kept keyboard: the picture of display, readers and
// indicators starts over, the memory stays; with `factory` the memory gets
// the factory keytable (the firmware ID stays). Changed in place, in one
// step, so processes that have the keyboard attached read the new memory at
// once (their own firmware's display and readers go on as they were). Fails
// when the file cannot be written.
int ResetCommand(const VkbdConfig& config, bool factory);

// Runs the serial keyboard on a pseudo-terminal until SIGINT or SIGTERM:
// prints the slave's path on a line of its own, makes `link` (if not empty)
// a symbolic link to it. Its memory is the kept keyboard's, shared with
// every other process (a file that cannot be shared: a private memory, with
// the warning); its picture is written at the start and after every change.
// The caller has blocked SIGINT and SIGTERM in every thread.
int ServeCommand(const VkbdConfig& config, const std::string& link, FILE* out);

// The same keyboard as a PS/2 keyboard on a port handed to serio_raw
// (ps2_pty_keyboard.h): raw PS/2 bytes both ways, its typing in `scancodes`
// (set 1 as a PC's controller translates, set 2 as the keyboard sends).
int ServePs2Command(const VkbdConfig& config, const std::string& link,
                    platform::ScancodeSet scancodes, FILE* out);

}  // namespace vkbd

#endif  // QDV_VKBD_VKBD_COMMANDS_H_
