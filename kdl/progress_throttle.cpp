/*
 * Decides whether to paint; a refused report leaves at_ alone, so frequent reports cannot postpone
 * painting.
 */
#include "kdl/progress_throttle.h"

namespace kdl {

bool ProgressThrottle::Due(int percent, uint64_t now) {
  if (painted_ && percent == percent_ && now - at_ < kInterval) return false;
  painted_ = true;
  percent_ = percent;
  at_ = now;
  return true;
}

}  // namespace kdl
