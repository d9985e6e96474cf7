// The commands of `qdv-vkbd` that drive the virtual keyboard of a running
// program through its control channel (control_client.h): a card swiped, a
// barcode scanned, the key lock turned, keys pressed, and what its customer
// display shows and which commands it received.
//
// The program: the one process that listens in the user's control folder,
// or the one `pid` names when given (needed when several do; no other
// process is asked then). Stale sockets met on the way are removed, with a
// note on stderr. No wait for a program is unbounded (control_client.h).
//
// Texts are taken as UTF-8 and sent in the keyboard's code page (850); a
// character the code page lacks or the keyboard cannot type (a control
// character) is refused before anything is sent. Texts coming back (the
// display) are shown as UTF-8.
//
// Each returns the program's exit status (vkbd_commands.h): 0 done, 1 the
// keyboard or the program refused or could not be reached (the reason on
// stderr as "qdv-vkbd: ..."), 2 an argument that cannot be sent. Notes
// that are not failures (data held until the program asks for it, a track
// the reader leaves out) go to stderr as well.
#ifndef QDV_VKBD_REMOTE_COMMANDS_H_
#define QDV_VKBD_REMOTE_COMMANDS_H_

#include <stdio.h>
#include <sys/types.h>

#include <array>
#include <optional>
#include <string>

namespace vkbd {

using TargetPid = std::optional<pid_t>;
using TrackTexts = std::array<std::optional<std::string>, 3>;

// One line per listening process: pid, program, the language its keyboard
// types in, its state file (under a heading; nothing when there is none).
// A process that cannot say is listed with why: "(busy: too many
// connections; try again)", "(not answering: ...)".
int ListCommand(FILE* out);

int SwipeCommand(TargetPid pid, const TrackTexts& tracks);
int ScanCommand(TargetPid pid, const std::string& text);
int FunctionCardCommand(TargetPid pid, const std::string& text);
int KeyLockCommand(TargetPid pid, unsigned position);
int TypeCommand(TargetPid pid, const std::string& text);

// The display's two rows, one line each, trailing blanks dropped.
int DisplayCommand(TargetPid pid, FILE* out);

// One line per command received, oldest first: its bytes and its name,
// fetched page by page; with `clear` those shown are forgotten afterwards
// (one received meanwhile stays).
int LogCommand(TargetPid pid, bool clear, FILE* out);

}  // namespace vkbd

#endif  // QDV_VKBD_REMOTE_COMMANDS_H_
