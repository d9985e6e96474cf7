// One byte to the keyboard over the chosen path, and the waits for what the
// keyboard types back.
//
// SendInterface is qdv_snd_interface (the indicator tunnel on the
// controller ports), SendDirect is qdv_snd_direct (snd_data: the byte as it
// is). Both log as those exports do, make the automatic choice if none was
// made, and return the path's byte result: 0 = acknowledged.
//
// The capture wait arms a one-code capture in the device service library
// (bound by OpenKeyboard, service_binding.h) and dispatches the calling
// thread's messages until the library timer (UploadTimerProc) ends or the
// capture callback says a code came.
//
// Thread: the caller's, which must own a message queue (platform/msgloop.h);
// the timer procedures and the capture callback run inside its dispatch.
#ifndef QDV_QDVI32_COMMAND_CHANNEL_H_
#define QDV_QDVI32_COMMAND_CHANNEL_H_

#include <stdint.h>

#include "common/calling_convention.h"
#include "platform/msgloop.h"

namespace qdvi32 {

uint8_t SendInterface(uint8_t byte);
uint8_t SendDirect(uint8_t byte);

// The library's one wait timer (State().timer): Stop kills it if it runs;
// Start stops a running one first, then starts it with `ms` and `proc`.
void StopTimer();
void StartTimer(uint32_t ms, platform::TimerProc proc);

// The timer procedures behind the exports TimeoutTimerProc and
// UploadTimerProc: both end the wait by killing the library timer and
// setting State().timer to 0. Pass these to StartTimer.
void QDV_STDCALL TimeoutTimer(platform::WindowHandle window, uint32_t message,
                              uintptr_t id, uint32_t time);
void QDV_STDCALL UploadTimer(platform::WindowHandle window, uint32_t message,
                             uintptr_t id, uint32_t time);

// Dispatches the calling thread's messages until the library timer has
// ended (State().timer == 0) or `done()` is true, sleeping on the queue's
// descriptor between messages instead of spinning.
void DispatchUntil(bool (*done)());

// Step 1 of the capture wait with time unit t (10 ms each): true = armed.
bool ArmCapture(uint32_t t);
// Steps 2-5: waits State().wait_length_ms for the armed capture; returns
// the first captured code, or 0 when nothing came.
uint8_t WaitForCapture();
// Arm and wait; 0 when arming failed or nothing came.
uint8_t CaptureWait(uint32_t t);

// The library's capture callback, registered with qdv_callback_data_capture.
void QDV_STDCALL CaptureCallback(int32_t count);

}  // namespace qdvi32

#endif  // QDV_QDVI32_COMMAND_CHANNEL_H_
