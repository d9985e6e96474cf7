#include "qdvfunc/thread_timer.h"

namespace qdvfunc {

bool ThreadTimer::Start(uint32_t interval_ms, platform::TimerProc proc) {
  Stop();
  id_ = platform::SetThreadTimer(nullptr, 0, interval_ms, proc);
  owner_ = platform::CurrentThreadId();
  return id_ != 0;
}

void ThreadTimer::Stop() {
  if (id_ == 0) return;
  // The owner's queue drops it, whichever thread asks; a thread that has
  // ended took the timer with it.
  platform::KillThreadTimerOf(owner_, id_);
  id_ = 0;
}

}  // namespace qdvfunc
