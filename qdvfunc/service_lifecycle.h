// qdv_open and qdv_close: the keyboard hook's installation, and the
// "opened" state the callback registrations depend on.
#ifndef QDV_QDVFUNC_SERVICE_LIFECYCLE_H_
#define QDV_QDVFUNC_SERVICE_LIFECYCLE_H_

#include <stdint.h>

namespace qdvfunc {

// 0 = hook installed; 1 = not installed.
uint8_t OpenService();
// 0 = hook removed; 1 = removal failed (or nothing to remove).
uint8_t CloseService();
// Between a successful qdv_open and the next qdv_close.
bool IsOpened();

}  // namespace qdvfunc

#endif  // QDV_QDVFUNC_SERVICE_LIFECYCLE_H_
