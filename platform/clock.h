// Monotonic time and sleeps for the host layer: what GetTickCount and Sleep
// were to the libraries, with every duration scaled for tests.
//
// The libraries wait in fixed spans (1500 ms for an acknowledgement, 500 ms
// for a typed reply, 10 s after a reset). The environment variable
// QDV_TIME_SCALE multiplies every such span: 1.0 (the default) is real time,
// 0.01 makes a 500 ms wait last 5 ms, and 0 makes every wait end at once
// unless something arrives first. The variable is read once, on first use; a
// value that is not a finite number >= 0 is ignored (scale 1.0). Tests set
// the scale with SetTimeScale().
//
// What is scaled: the spans given to Sleep(), ScaledDuration(), Deadline and
// the timers of msgloop.h. What is not scaled: the tick counts, which run in
// real milliseconds. Code that waits by comparing tick counts against a span
// must therefore scale the span itself (Deadline does it).
//
// Thread: every function may be called from any thread.
#ifndef QDV_PLATFORM_CLOCK_H_
#define QDV_PLATFORM_CLOCK_H_

#include <chrono>
#include <cstdint>

#include "common/calling_convention.h"

namespace platform {

using SteadyClock = std::chrono::steady_clock;

// Milliseconds since an arbitrary point before the process started
// (CLOCK_MONOTONIC). TickCount() is its low 32 bits and wraps after about
// 49.7 days, as GetTickCount does; compare such values by unsigned
// subtraction only.
QDV_EXPORT uint64_t TickCount64();
QDV_EXPORT uint32_t TickCount();

// The factor applied to every span: QDV_TIME_SCALE, read on first use.
QDV_EXPORT double TimeScale();
// Replaces the factor for the whole process (tests). A negative or non-finite
// value is ignored and false returned.
QDV_EXPORT bool SetTimeScale(double scale);

// |milliseconds| times the scale, rounded to whole nanoseconds and at most
// about 30 days, so a huge scale cannot overflow a time point.
QDV_EXPORT std::chrono::nanoseconds ScaledDuration(uint32_t milliseconds);

// Sleeps for the scaled span of |milliseconds|. A span that scales to 0
// returns at once after yielding the processor.
QDV_EXPORT void Sleep(uint32_t milliseconds);

// The end of a scaled span, fixed when it is made: for polling loops that
// used to compare GetTickCount() values.
class QDV_EXPORT Deadline {
 public:
  explicit Deadline(uint32_t milliseconds)
      : end_(SteadyClock::now() + ScaledDuration(milliseconds)) {}

  bool Expired() const { return SteadyClock::now() >= end_; }
  // Time left, never negative.
  SteadyClock::duration Remaining() const;
  SteadyClock::time_point end() const { return end_; }

 private:
  SteadyClock::time_point end_;
};

}  // namespace platform

#endif  // QDV_PLATFORM_CLOCK_H_
