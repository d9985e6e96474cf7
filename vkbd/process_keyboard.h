// The process keyboard: the one virtual keyboard this process's hardware is,
// whoever plugged it in.
//
//   - A program or test that builds its own keyboard and calls Attach
//     (attachments.h) makes that keyboard the process keyboard until its
//     Detach.
//   - Otherwise the host layer plugs in the default the first time it looks
//     for hardware (platform/virtual_hardware.h): it loads this library by
//     name and calls qdv_vkbd_attach_process_keyboard, which builds the
//     keyboard from the [vkbd] settings and the state file they name
//     (vkbd_config.h) and attaches it for the rest of the process. The state
//     file is mapped shared (shared_state.h): every process that attaches it
//     works on one memory, so what one downloads, all others read at once.
//   - The default keyboard listens on the user's control socket
//     (control_channel.h) unless [vkbd] control=off: `qdv-vkbd swipe`,
//     `scan`, `keylock` and `type` drive it from outside the program.
//   - The USB keyboard-hook service (libkeyhook-virtual.so) reaches the
//     same keyboard through ProcessKeyboardOrDefault, so a download over USB
//     and a read over PS/2 see one memory.
//
// A state file that cannot be shared is reported once on stderr
// ("qdv-vkbd: warning: ...") and the keyboard goes on with a private memory;
// one that is refused (another user's, or held past the lock's bound:
// shared_state.h) is reported ("qdv-vkbd: error: ...") and no keyboard is
// attached, so the hardware stays missing. Nothing is thrown across the
// export (platform::CallGuarded).
//
// Thread: every function may be called from any thread.
#ifndef QDV_VKBD_PROCESS_KEYBOARD_H_
#define QDV_VKBD_PROCESS_KEYBOARD_H_

#include <stdint.h>

#include <memory>

#include "common/calling_convention.h"
#include "common/vkbd_attach.h"  // qdv_vkbd_attach_process_keyboard

namespace vkbd {

class VirtualKeyboard;

// The keyboard the last Attach plugged in and no Detach has taken away;
// null when there is none.
QDV_EXPORT std::shared_ptr<VirtualKeyboard> ProcessKeyboard();

// ProcessKeyboard, after the host layer has had its chance to attach the
// default (it does not when the process attached anything itself, or the
// settings say [vkbd] attach=no or backend=native): null when there is none.
QDV_EXPORT std::shared_ptr<VirtualKeyboard> ProcessKeyboardOrDefault();

// Attach and Detach keep the process keyboard up to date through these.
void RememberProcessKeyboard(std::shared_ptr<VirtualKeyboard> keyboard);
void ForgetProcessKeyboard(const VirtualKeyboard* keyboard);

}  // namespace vkbd

#endif  // QDV_VKBD_PROCESS_KEYBOARD_H_
