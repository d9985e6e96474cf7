#include "qdvd/key_chain.h"

#include <algorithm>
#include <utility>

namespace qdvd {

KeyChain::KeyChain(OfferFn offer, DecidedFn decided)
    : offer_(std::move(offer)), decided_(std::move(decided)) {}

void KeyChain::Add(const KeyEvent& key, TimePoint now) {
  // A full queue: the program the head waits for is too slow for the
  // keyboard; its time is up now rather than a key lost.
  while (queue_.size() >= kMaxQueuedKeys && waiting_for_ != 0) SkipCurrent(now);
  queue_.push_back({next_sequence_++, key});
  if (next_sequence_ == 0) next_sequence_ = 1;  // 0 is no key's number
  Advance(now);
}

void KeyChain::Verdict(ProgramId program, uint32_t sequence,
                       qdvd::Verdict verdict, TimePoint now) {
  skipped_.erase(program);  // it answers again
  if (program != waiting_for_ || queue_.empty() ||
      queue_.front().sequence != sequence) {
    return;  // late, or for no key of its: it counts only as an answer
  }
  waiting_for_ = 0;
  if (verdict == Verdict::kSwallowed) Decide(false);
  Advance(now);
}

void KeyChain::Watch(ProgramId program, bool on, TimePoint now) {
  const auto at = std::find(watchers_.begin(), watchers_.end(), program);
  if (on) {
    if (at == watchers_.end()) watchers_.push_back(program);
    return;
  }
  if (at != watchers_.end()) watchers_.erase(at);
  skipped_.erase(program);
  if (waiting_for_ == program) {
    waiting_for_ = 0;
    Advance(now);
  }
}

void KeyChain::SetHolder(ProgramId holder) { holder_ = holder; }

void KeyChain::Forget(ProgramId program, TimePoint now) {
  if (holder_ == program) holder_ = 0;
  Watch(program, false, now);
}

void KeyChain::Expire(TimePoint now) {
  if (waiting_for_ != 0 && now >= verdict_due_) SkipCurrent(now);
}

std::optional<TimePoint> KeyChain::NextDeadline() const {
  if (waiting_for_ == 0) return std::nullopt;
  return verdict_due_;
}

bool KeyChain::Watching(ProgramId program) const {
  return std::find(watchers_.begin(), watchers_.end(), program) != watchers_.end();
}

void KeyChain::SkipCurrent(TimePoint now) {
  skipped_.insert(waiting_for_);
  waiting_for_ = 0;
  Advance(now);
}

std::deque<ProgramId> KeyChain::RouteNow() const {
  std::deque<ProgramId> route;
  if (holder_ != 0 && Watching(holder_)) route.push_back(holder_);
  for (auto it = watchers_.rbegin(); it != watchers_.rend(); ++it) {
    if (*it != holder_) route.push_back(*it);
  }
  return route;
}

void KeyChain::Decide(bool passed) {
  const KeyEvent key = queue_.front().key;
  queue_.pop_front();
  routed_ = false;
  route_.clear();
  decided_(key, passed);
}

void KeyChain::Advance(TimePoint now) {
  while (waiting_for_ == 0 && !queue_.empty()) {
    if (!routed_) {
      route_ = RouteNow();
      routed_ = true;
    }
    const Queued& head = queue_.front();
    while (!route_.empty() && waiting_for_ == 0) {
      const ProgramId next = route_.front();
      route_.pop_front();
      if (!Watching(next)) continue;
      if (skipped_.count(next)) {
        // Not waited for, but told: a program that was only slow (stopped,
        // swapped out) then reads every frame whole, and its frame parser
        // never waits for an end key it was not given.
        offer_(next, head.sequence, head.key);
        continue;
      }
      if (!offer_(next, head.sequence, head.key)) {
        skipped_.insert(next);
        continue;
      }
      waiting_for_ = next;
      verdict_due_ = now + platform::ScaledDuration(kVerdictWaitMs);
    }
    if (waiting_for_ == 0) Decide(true);
  }
}

}  // namespace qdvd
