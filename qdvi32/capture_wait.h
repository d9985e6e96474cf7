// The capture wait: how the interface library waits for one code the
// keyboard types back. It arms a one-code capture in the device service
// library (bound by OpenKeyboard, service_binding.h), then dispatches the
// calling thread's messages until the library timer (UploadTimerProc) ends
// or the capture callback says a code came.
//
// Thread: the caller's, which must own a message queue; the capture
// callback runs inside its dispatch.
#ifndef QDV_QDVI32_CAPTURE_WAIT_H_
#define QDV_QDVI32_CAPTURE_WAIT_H_

#include <stdint.h>

#include "common/calling_convention.h"

namespace qdvi32 {

// Arms a capture of one code with time unit t (10 ms each): true = armed.
// False also when the device service library is not bound.
bool ArmCapture(uint32_t t);
// Waits State().wait_length_ms for the armed capture; the first captured
// code, or 0 when nothing came.
uint8_t WaitForCapture();
// Arm and wait; 0 when arming failed or nothing came.
uint8_t CaptureWait(uint32_t t);

// The library's capture callback, registered with qdv_callback_data_capture.
void QDV_STDCALL CaptureCallback(int32_t count);

}  // namespace qdvi32

#endif  // QDV_QDVI32_CAPTURE_WAIT_H_
