// qdv_open and qdv_close: the keyboard hook's installation, and the
// "opened" state the callback registrations depend on.
//
// qdv_open loads the translator's modifier and lock state from the system's
// key state and installs the hook procedure (keyboard_hook.h) at the head of
// the process's hook chain. The library holds at most one hook: a second
// qdv_open reloads the key state and keeps the hook it has, so the same
// keystroke is never handled twice and qdv_close always removes the one
// there is.
//
// When the library is unloaded with its hook still installed (no qdv_close),
// the hook and the capture time-out are removed first, so the hook chain
// never keeps a procedure of an unloaded library.
//
// Thread: the application's thread only, like the whole library.
#ifndef QDV_QDVFUNC_SERVICE_LIFECYCLE_H_
#define QDV_QDVFUNC_SERVICE_LIFECYCLE_H_

#include <stdint.h>

#include "platform/keyboard.h"

namespace qdvfunc {

// 0 = hook installed; 1 = not installed.
uint8_t OpenService();
// 0 = hook removed; 1 = removal failed (or nothing to remove).
uint8_t CloseService();
// Between a successful qdv_open and the next qdv_close.
bool IsOpened();
// The installed hook's handle; 0 while none is.
platform::HookHandle InstalledHook();

}  // namespace qdvfunc

#endif  // QDV_QDVFUNC_SERVICE_LIFECYCLE_H_
