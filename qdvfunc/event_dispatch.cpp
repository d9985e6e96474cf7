#include "qdvfunc/event_dispatch.h"

#include "platform/msgloop.h"

namespace qdvfunc {

int32_t DispatchDue() {
  int32_t count = 0;
  while (count < kMaxDispatchedPerRound && platform::PumpOne()) ++count;
  return count;
}

int32_t EventDescriptor() { return platform::event_fd(); }

}  // namespace qdvfunc
