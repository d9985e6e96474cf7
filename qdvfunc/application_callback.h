// How the library calls an application's callback (the six data callbacks,
// the capture's, the display's completion): only with its own state already
// updated, and never letting what a callback throws (a C++ program's
// exception) go on through the hook, a timer procedure or the host layer's
// pump into the code that pumps, which may be another library's. The throw
// ends here, as if the callback had returned, and the keystroke or the tick
// that called it is finished as usual.
//
// Header only; the calling thread.
#ifndef QDV_QDVFUNC_APPLICATION_CALLBACK_H_
#define QDV_QDVFUNC_APPLICATION_CALLBACK_H_

#include <stdint.h>

#include "common/qdvfunc.h"

namespace qdvfunc {

// Calls `fn` with `count`; `fn` must not be null.
inline void CallApplication(QdvCallback fn, int32_t count) noexcept {
  try {
    fn(count);
  } catch (...) {
  }
}

}  // namespace qdvfunc

#endif  // QDV_QDVFUNC_APPLICATION_CALLBACK_H_
