// When a progress report is worth painting. The compiler reports once per
// source line, so a source of a million lines gives a million reports of
// the same few percentages; painting the bar and running Qt's events for
// each cost minutes. A report is due when its percentage differs from the
// last one painted, or when kInterval has passed since the last painting,
// so the bar moves with every percentage and the window keeps painting and
// answering while one percentage lasts long.
//
// Times are milliseconds of a monotonic clock given by the caller (real
// time, platform::TickCount64: what a person sees does not follow the
// tests' time scale), so the rule is tested without a clock.
//
// Thread: one object per window, on its thread.
#ifndef QDV_KDL_PROGRESS_THROTTLE_H_
#define QDV_KDL_PROGRESS_THROTTLE_H_

#include <cstdint>

namespace kdl {

class ProgressThrottle {
 public:
  static constexpr uint64_t kInterval = 50;  // ms

  // Forgets the last painting: the next report is due (a new library call).
  void Reset() { painted_ = false; }

  // True when the report of `percent` at `now` is to be painted; then it
  // counts as the last painting.
  bool Due(int percent, uint64_t now);

 private:
  bool painted_ = false;
  int percent_ = 0;
  uint64_t at_ = 0;
};

}  // namespace kdl

#endif  // QDV_KDL_PROGRESS_THROTTLE_H_
