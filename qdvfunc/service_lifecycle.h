// qdv_open and qdv_close: the keyboard hook's installation, and the
// "opened" state the callback registrations depend on.
//
// Opens nest. A POS program opens the library for its own data, and every
// operation of the interface library that waits for typed replies opens and
// closes it again around itself (qdvi32's OpenKeyboard ... CloseKeyboard),
// in the same process and so on the same instance. Each qdv_open is
// counted; the library holds one hook however often it is opened (the same
// keystroke is never handled twice), and only the close that matches the
// first open removes it. So an inner open and close leave the program's
// hook, its opened state and its callbacks as they were.
//
// An inner opener also sets the keyboard language and the capture callback
// for itself (the interface library sets GR and its own callback): the
// close that ends the nesting gives the outermost opener back the language
// and the capture callback it had when the nesting began, so a program's
// data keeps coming out in its keyboard's language, its captures keep
// reaching its own callback, and none reaches into an interface library
// unloaded meanwhile.
//
// Every qdv_open reloads the translator's modifier and lock state from the
// system's key state. Every qdv_close ends a capture in progress, without a
// callback, and stops its time-out: the capture belongs to the operation
// that closes (the interface library's wait, given up), and one left armed
// would swallow every keystroke of the program whose hook stays.
//
// When the library is unloaded with its hook still installed (a close
// missing), the hook and the capture time-out are removed first, so the
// hook chain never keeps a procedure of an unloaded library.
//
// Thread: the application's thread only, like the whole library.
#ifndef QDV_QDVFUNC_SERVICE_LIFECYCLE_H_
#define QDV_QDVFUNC_SERVICE_LIFECYCLE_H_

#include <stdint.h>

#include "platform/keyboard.h"

namespace qdvfunc {

// 0 = hook installed (or already installed: the open is counted);
// 1 = not installed (the open is not counted).
uint8_t OpenService();
// 0 = this open is closed (the hook removed by the last one); 1 = nothing
// was open, or removing the hook failed.
uint8_t CloseService();
// Between the first successful qdv_open and the close that matches it.
bool IsOpened();
// The installed hook's handle; 0 while none is.
platform::HookHandle InstalledHook();

}  // namespace qdvfunc

#endif  // QDV_QDVFUNC_SERVICE_LIFECYCLE_H_
