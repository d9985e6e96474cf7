// The device service library "QDVFUNC.DLL", loaded and bound by name around
// every operation that needs the keyboard's typed replies (OpenKeyboard ...
// CloseKeyboard), with its 48 names, the message boxes of a failed binding
// and the OK/Cancel rule.
#ifndef QDV_QDVI32_SERVICE_BINDING_H_
#define QDV_QDVI32_SERVICE_BINDING_H_

#include <stdint.h>

#define QDV_QDVFUNC_NO_PROTOTYPES
#include "common/qdvfunc.h"

namespace qdvi32 {

// The six functions the interface library calls; null while not bound.
struct ServiceFunctions {
  QdvfuncByteProc qdv_open = nullptr;
  QdvfuncByteProc qdv_close = nullptr;
  QdvSetLanguageProc qdv_set_language = nullptr;
  QdvCallbackRegisterProc qdv_callback_data_capture = nullptr;
  QdvCaptureDataProc qdv_capture_data = nullptr;
  QdvGetDataCaptureProc qdv_get_data_capture = nullptr;
};

const ServiceFunctions& Service();

// 0 = ready (or not needed: serial flag set); 16 = cannot be loaded;
// 1 = binding failed; 2 = qdv_open failed.
int32_t OpenKeyboard();
void CloseKeyboard();

}  // namespace qdvi32

#endif  // QDV_QDVI32_SERVICE_BINDING_H_
