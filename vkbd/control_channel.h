// The control channel of the process keyboard: the default virtual keyboard
// the host layer plugs into a program (process_keyboard.h), or the keyboard
// `qdv-vkbd serve` runs on a pseudo-terminal, listens on the user's control
// socket for this process (control_server.h), so a POS developer drives its
// card reader, barcode input and key lock from outside the program under
// test (`qdv-vkbd swipe`, `scan`, `keylock`, ...).
//
//   - Started once, when the keyboard is attached or served, unless the
//     [vkbd] settings say control=off. A folder that is not safe to use
//     (control_folder.h) or a socket that cannot be made is reported once
//     on stderr ("qdv-vkbd: warning: ...; the control channel is off") and
//     the program goes on without it.
//   - It lives as long as the process: at the process's normal end (or when
//     this library is unloaded) its thread is stopped and its socket
//     removed. A process that ends otherwise leaves a stale socket, which
//     the next client removes. A child forked from the process has no
//     channel and leaves its parent's alone.
//
// Thread: any thread; a second start does nothing.
#ifndef QDV_VKBD_CONTROL_CHANNEL_H_
#define QDV_VKBD_CONTROL_CHANNEL_H_

#include <memory>

#include "common/calling_convention.h"
#include "vkbd/vkbd_config.h"

namespace vkbd {

class FirmwareAccess;

QDV_EXPORT void StartControlChannel(std::shared_ptr<FirmwareAccess> keyboard,
                         const VkbdConfig& settings);

}  // namespace vkbd

#endif  // QDV_VKBD_CONTROL_CHANNEL_H_
