// One thread timer of the library (the capture time-out, the display's
// refresh, key pause and full redraw), which remembers the thread that set
// it, so that it can be stopped from any thread.
//
// A thread timer belongs to the thread that set it: only there does the
// host layer's KillThreadTimer find it. An application that closes the
// display or unloads the library on another thread than the one its timers
// run on would otherwise leave them in that thread's queue, calling into
// code that is gone. Stop hands the stop to the owner's queue
// (platform::KillThreadTimerOf), which drops the timer before it takes
// anything else.
//
// Start sets the timer on the calling thread, stopping a running one first
// wherever it runs. A failed start leaves the timer stopped. Trivially
// destructible, so an object that holds one may live in a static that the
// library's unload guards still reach. Not thread-safe: the library calls it
// on one thread at a time.
#ifndef QDV_QDVFUNC_THREAD_TIMER_H_
#define QDV_QDVFUNC_THREAD_TIMER_H_

#include <stdint.h>

#include "platform/msgloop.h"

namespace qdvfunc {

class ThreadTimer {
 public:
  // Fires every `interval_ms` (scaled) with `proc` on the calling thread.
  // False when the host layer refused the timer.
  bool Start(uint32_t interval_ms, platform::TimerProc proc);
  // Stops it on its own thread; nothing when it is not running.
  void Stop();

  bool running() const { return id_ != 0; }
  // The host layer's timer id; 0 while stopped.
  uintptr_t id() const { return id_; }

 private:
  uintptr_t id_ = 0;
  platform::ThreadId owner_ = 0;
};

}  // namespace qdvfunc

#endif  // QDV_QDVFUNC_THREAD_TIMER_H_
