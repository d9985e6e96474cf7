// The key chain: each key event the keyboard typed, offered to the hook
// chains of the programs that watch keys, one program at a time, before
// what no program swallowed goes on to the system keyboard; as a
// system-wide hook chain on Windows saw every keystroke first.
//
// What it promises:
//   - Keys are decided one at a time, in the order the keyboard typed them;
//     a key waits until the one before it is decided.
//   - A key is offered to the holder of the keyboard first (when it
//     watches keys), then to the other watchers, the newest first. Who is
//     offered a key is fixed when its offering starts: a program that
//     starts watching later sees the next key.
//   - A verdict of swallowed ends the key there; passed hands it to the
//     next program; when every program passed it (or none watches), it is
//     decided as passed.
//   - A program that gives no verdict within kVerdictWaitMs (scaled by the
//     platform clock), or whose offer could not be sent, is taken to have
//     passed, and is not waited for until it sends a verdict again (for any
//     key): meanwhile it is still sent every key as it is decided, so a
//     program that was only slow reads its frames whole (their keys have
//     reached the system by then). A program that stops watching or goes
//     away with a key at it has passed it.
//   - At most kMaxQueuedKeys keys wait; a key that comes to a full queue
//     first ends the wait for the current verdict, as its time-out would.
//     The bound is far above what a keyboard types at once (a card's three
//     tracks are some 600 key events), so only a program too slow for the
//     keyboard ever meets it.
//
// Time is given by the caller (`now`), so the chain itself never waits;
// NextDeadline says when Expire is due. The two callbacks are called from
// within the chain's own calls; they must not call back into the chain.
//
// Thread: one thread (the service's loop).
#ifndef QDV_QDVD_KEY_CHAIN_H_
#define QDV_QDVD_KEY_CHAIN_H_

#include <stddef.h>
#include <stdint.h>

#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "common/qdvd_protocol.h"
#include "platform/clock.h"
#include "qdvd/key_event.h"

namespace qdvd {

using ProgramId = uint32_t;  // a connection; 0 is nobody
using TimePoint = platform::SteadyClock::time_point;

class KeyChain {
 public:
  static constexpr size_t kMaxQueuedKeys = 4096;

  // Sends key `sequence` to `program`; false when it could not be sent
  // (the program's socket is full).
  using OfferFn =
      std::function<bool(ProgramId program, uint32_t sequence, const KeyEvent& key)>;
  // A key is decided: `passed` true when no program swallowed it.
  using DecidedFn = std::function<void(const KeyEvent& key, bool passed)>;

  KeyChain(OfferFn offer, DecidedFn decided);

  // A key event of the keyboard, in typing order.
  void Add(const KeyEvent& key, TimePoint now);
  // kVerdict from `program`.
  void Verdict(ProgramId program, uint32_t sequence, qdvd::Verdict verdict,
               TimePoint now);
  // kWatchKeys: a program starting to watch is the newest watcher; one
  // that watches already keeps its place.
  void Watch(ProgramId program, bool on, TimePoint now);
  // The holder of the keyboard, 0 for none.
  void SetHolder(ProgramId holder);
  // The program went away.
  void Forget(ProgramId program, TimePoint now);
  // Ends the wait for a verdict whose time is up.
  void Expire(TimePoint now);

  std::optional<TimePoint> NextDeadline() const;
  size_t watchers() const { return watchers_.size(); }
  size_t queued() const { return queue_.size(); }
  bool Watching(ProgramId program) const;

 private:
  struct Queued {
    uint32_t sequence;
    KeyEvent key;
  };

  // Offers the head to the next program of its route, or decides it, and
  // so on for the keys behind it, until one waits for a verdict.
  void Advance(TimePoint now);
  void Decide(bool passed);
  std::deque<ProgramId> RouteNow() const;
  void SkipCurrent(TimePoint now);

  OfferFn offer_;
  DecidedFn decided_;
  std::vector<ProgramId> watchers_;  // oldest first
  std::set<ProgramId> skipped_;      // gave no verdict: offered nothing
  ProgramId holder_ = 0;
  std::deque<Queued> queue_;
  uint32_t next_sequence_ = 1;

  // The head's offering.
  bool routed_ = false;
  std::deque<ProgramId> route_;
  ProgramId waiting_for_ = 0;
  TimePoint verdict_due_{};
};

}  // namespace qdvd

#endif  // QDV_QDVD_KEY_CHAIN_H_
