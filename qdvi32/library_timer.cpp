#include "qdvi32/library_timer.h"

#include <poll.h>

#include "qdvi32/library_state.h"

namespace qdvi32 {

void StopTimer() {
  LibraryState& state = State();
  if (state.timer != 0) platform::KillThreadTimer(nullptr, state.timer);
  state.timer = 0;
}

void StartTimer(uint32_t ms, platform::TimerProc proc) {
  StopTimer();
  State().timer = platform::SetThreadTimer(nullptr, 0, ms, proc);
}

void QDV_STDCALL TimeoutTimer(platform::WindowHandle, uint32_t, uintptr_t,
                              uint32_t) {
  StopTimer();
}

void QDV_STDCALL UploadTimer(platform::WindowHandle, uint32_t, uintptr_t,
                             uint32_t) {
  StopTimer();
}

void DispatchUntil(bool (*done)()) {
  // Sleeping on the queue's descriptor wakes for the timer, a keystroke or a
  // posted message; the bound only guards against a wake-up missed.
  constexpr int kLongestSleepMs = 10;
  while (State().timer != 0 && !done()) {
    platform::Message message;
    if (platform::PeekQueueMessage(&message)) {
      platform::DispatchQueueMessage(message);
      continue;
    }
    pollfd queue = {platform::event_fd(), POLLIN, 0};
    poll(&queue, 1, kLongestSleepMs);
  }
}

}  // namespace qdvi32
