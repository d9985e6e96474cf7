// The library's side of a foreign event loop on Linux: the calling thread's
// wake-up descriptor, and one round of dispatching what is due on that
// thread (keystrokes through the hooks, due timers, posted messages).
//
// A round is bounded: a timer that is due at every pump (interval 0, or a
// time scale of 0) would otherwise keep it going for ever. What a round
// leaves undone is still due, so the descriptor stays readable and the
// loop's next round takes it.
//
// Thread: both work on the calling thread's queue.
#ifndef QDV_QDVFUNC_EVENT_DISPATCH_H_
#define QDV_QDVFUNC_EVENT_DISPATCH_H_

#include <stdint.h>

namespace qdvfunc {

// Items one DispatchDue call handles at most: more than a full keystroke
// queue, so a burst of typed data is taken in one round.
constexpr int32_t kMaxDispatchedPerRound = 8192;

// Dispatches until nothing is due or the bound is reached; the count.
int32_t DispatchDue();

// The descriptor that polls readable while something is due.
int32_t EventDescriptor();

}  // namespace qdvfunc

#endif  // QDV_QDVFUNC_EVENT_DISPATCH_H_
