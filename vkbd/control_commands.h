// What the requests of the control channel do to the process's virtual
// keyboard (the protocol: control_protocol.h; the socket: control_server.h).
//
//   info                 pid, program, language, state file, protocol
//   swipe [N=TEXT]...    a card through the card reader: tracks N = 1-3
//   scan TEXT            a barcode at the barcode input
//   keylock N            the key lock turned to position N (0-255)
//   function-card TEXT   a function card in its reader
//   type TEXT            keys pressed on the keyboard, typed plain
//   display              the customer display's rows, as shown
//   log [N]              the peripheral and device commands received
//                        (the last 256 are kept), oldest first, from the
//                        one numbered N on: as many as fit kLogPageBytes,
//                        then "next N", and the status "ok more" while
//                        more follow
//   log clear N          forgets the commands numbered below N (those a
//                        reader was shown: the "next" of its last page)
//
// Reader data goes to the keyboard's firmware exactly as a reader hands it
// over (Firmware::PresentPeripheralData): typed now or held, framed and
// switched as the keytable says (peripherals.h). Every keystroke reaches the
// program through the host layer's keyboard input, as the keyboard types
// any key, so its hooks see it as they would see a real one. Texts are in
// the keyboard's code page; a byte the keyboard cannot type, data longer
// than its reader holds, or a bad argument is refused with an error line and
// nothing done.
//
// Thread: Run may be called from any thread; the keyboard serialises its
// firmware's work (FirmwareAccess::WithFirmware).
#ifndef QDV_VKBD_CONTROL_COMMANDS_H_
#define QDV_VKBD_CONTROL_COMMANDS_H_

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>

#include "common/calling_convention.h"
#include "vkbd/control_protocol.h"
#include "vkbd/firmware_access.h"
#include "vkbd/virtual_keyboard.h"

namespace vkbd {

// Who serves the channel, for `info`.
struct ControlIdentity {
  pid_t pid = 0;
  std::string program;
  std::string state_path;
};

class QDV_EXPORT ControlCommands {
 public:
  // A page of the log stays far below what the server lets wait for a
  // reader (ControlServer::kMaxPending).
  static constexpr size_t kLogPageBytes = 16 * 1024;

  ControlCommands(std::shared_ptr<FirmwareAccess> keyboard,
                  ControlIdentity identity);

  // One request line (without its "\n") and its reply.
  control::Reply Run(std::string_view text);

 private:
  control::Reply Info();
  control::Reply Swipe(const control::Line& line);
  control::Reply Present(PeripheralData type, const control::Line& line);
  control::Reply KeyLock(const control::Line& line);
  control::Reply TypeKeys(const control::Line& line);
  control::Reply Display();
  control::Reply Log(const control::Line& line);

  std::shared_ptr<FirmwareAccess> keyboard_;
  ControlIdentity identity_;
};

}  // namespace vkbd

#endif  // QDV_VKBD_CONTROL_COMMANDS_H_
