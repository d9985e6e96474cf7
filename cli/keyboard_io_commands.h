// `qdv info`, `qdv send` and `qdv check`: the keyboard's identity, raw
// command bytes, and whether a keyboard answers, through the interface
// library loaded by name for the one command.
//
//   info   reads the header record (get_qdv_header) and shows it as the
//          window program's information dialog does, asks for the version
//          string with EF 10 (qdv_snd_cmd) and shows the answer: read back
//          on a serial port, typed by the keyboard on every other path
//          (collected from the keystrokes, typed_text.h). Last, as the
//          dialog's timer does, it enables the keyboard with F4 through
//          qdv_snd_cmd and the interface text alone.
//   send   sends the bytes with qdv_snd_cmd and shows the serial answer and
//          anything the keyboard typed in reply.
//   check  on the PS/2 and USB paths: qdv_set_interface and the library's
//          own probe, qdv_chk_interface (the mode probe EF 00). That probe
//          does not run on the Windows 2000/XP filter driver path, nor has
//          a serial port an interface number; there the check reads the
//          header record (get_qdv_header), which only succeeds when a
//          keyboard answers. One line says whether one did.
//
// What came of info and check also goes into `outcome` when one is given,
// for --json.
//
// Exit status: 0 when every step succeeded (and, for check, a keyboard
// answered); 2 when the command could not run (no library, an unknown
// interface); 1 otherwise.
//
// Thread: the caller's, which must be the thread that pumps messages.
#ifndef QDV_CLI_KEYBOARD_IO_COMMANDS_H_
#define QDV_CLI_KEYBOARD_IO_COMMANDS_H_

#include <cstdint>
#include <cstdio>
#include <vector>

#include "cli/command_outcome.h"
#include "cli/interface_record.h"

namespace qdv {

int RunInfo(const InterfaceChoice& choice, std::FILE* out, std::FILE* err,
            CommandOutcome* outcome = nullptr);
int RunSend(const std::vector<uint8_t>& bytes, const InterfaceChoice& choice,
            std::FILE* out, std::FILE* err);
int RunCheck(const InterfaceChoice& choice, std::FILE* out, std::FILE* err,
             CommandOutcome* outcome = nullptr);

}  // namespace qdv

#endif  // QDV_CLI_KEYBOARD_IO_COMMANDS_H_
