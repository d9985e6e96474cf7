// The interface library's one wait timer (State().timer) and its two timer
// procedures, and the dispatch loop every wait of the library runs.
//
// Starting the timer stops a running one first; both procedures end a wait
// by killing the timer and setting State().timer to 0.
//
// Thread: the caller's, which must own a message queue (platform/msgloop.h);
// the timer procedures run inside its dispatch.
#ifndef QDV_QDVI32_LIBRARY_TIMER_H_
#define QDV_QDVI32_LIBRARY_TIMER_H_

#include <stdint.h>

#include "common/calling_convention.h"
#include "platform/msgloop.h"

namespace qdvi32 {

// Kills the timer if it runs.
void StopTimer();
// Stops a running timer, then starts it with `ms` and `proc`.
void StartTimer(uint32_t ms, platform::TimerProc proc);

// The timer procedures behind the exports TimeoutTimerProc and
// UploadTimerProc. Pass these to StartTimer.
void QDV_STDCALL TimeoutTimer(platform::WindowHandle window, uint32_t message,
                              uintptr_t id, uint32_t time);
void QDV_STDCALL UploadTimer(platform::WindowHandle window, uint32_t message,
                             uintptr_t id, uint32_t time);

// Dispatches the calling thread's messages until the timer has ended
// (State().timer == 0) or `done()` is true, sleeping on the queue's
// descriptor between messages instead of spinning.
void DispatchUntil(bool (*done)());

}  // namespace qdvi32

#endif  // QDV_QDVI32_LIBRARY_TIMER_H_
