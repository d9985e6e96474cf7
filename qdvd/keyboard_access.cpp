#include "qdvd/keyboard_access.h"

#include <algorithm>
#include <utility>

#include "common/keyboard_commands.h"

namespace qdvd {
namespace {

using platform::ScaledDuration;

}  // namespace

KeyboardAccess::KeyboardAccess(Callbacks callbacks)
    : callbacks_(std::move(callbacks)) {}

void KeyboardAccess::Send(ProgramId program, uint8_t byte, TimePoint now) {
  if (!keyboard_) {
    callbacks_.answer(program, Status::kNoKeyboard, 0);
    return;
  }
  waiting_.push_back({program, Kind::kSend, byte, std::nullopt});
  Pump(now);
}

void KeyboardAccess::Hold(ProgramId program, TimePoint now) {
  if (!keyboard_) {
    callbacks_.held(program, Status::kNoKeyboard);
    return;
  }
  waiting_.push_back({program, Kind::kHold, 0, std::nullopt});
  Pump(now);
}

void KeyboardAccess::Release(ProgramId program, TimePoint now) {
  if (holder_ != program) return;
  holder_ = 0;
  Pump(now);
}

void KeyboardAccess::Forget(ProgramId program, TimePoint now) {
  std::erase_if(waiting_, [program](const Request& r) { return r.program == program; });
  // The byte on the wire cannot be taken back: its answer goes to nobody.
  if (wire_ && !wire_->own && wire_->program == program) wire_->program = 0;
  if (holder_ == program) holder_ = 0;
  Pump(now);
}

void KeyboardAccess::SendOwn(std::vector<uint8_t> bytes, TimePoint now) {
  own_ = std::move(bytes);
  Pump(now);
}

void KeyboardAccess::Answered(uint8_t answer, TimePoint now) {
  if (!wire_) return;
  WireDone(answer, Status::kOk, now);
}

void KeyboardAccess::SetKeyboard(bool present, TimePoint now) {
  keyboard_ = present;
  if (present) {
    Pump(now);
    return;
  }
  RefuseWaiting(Status::kNoKeyboard);
  if (wire_) WireDone(std::nullopt, Status::kNoKeyboard, now);
  if (!own_.empty() || !own_rest_.empty()) {
    own_.clear();
    own_rest_.clear();
    callbacks_.own_done(false);
  }
}

void KeyboardAccess::Expire(TimePoint now) {
  if (wire_ && now >= wire_->due) {
    WireDone(std::nullopt, Status::kNoAnswer, now);
  } else {
    Pump(now);
  }
}

std::optional<TimePoint> KeyboardAccess::NextDeadline() const {
  std::optional<TimePoint> next;
  auto consider = [&next](TimePoint t) {
    if (!next || t < *next) next = t;
  };
  if (wire_) consider(wire_->due);
  for (const Request& r : waiting_) {
    if (r.held_since) consider(*r.held_since + ScaledDuration(kHeldWaitMs));
  }
  if (!wire_ && !own_.empty() && holder_ == 0 && waiting_.empty() &&
      programs_quiet_from_) {
    consider(*programs_quiet_from_ + ScaledDuration(kOwnQuietMs));
  }
  return next;
}

size_t KeyboardAccess::PendingOf(ProgramId program) const {
  size_t count = std::count_if(waiting_.begin(), waiting_.end(),
                               [program](const Request& r) { return r.program == program; });
  if (wire_ && !wire_->own && wire_->program == program) ++count;
  return count;
}

bool KeyboardAccess::MayGo(const Request& request) const {
  return holder_ == 0 || holder_ == request.program;
}

void KeyboardAccess::Pump(TimePoint now) {
  if (!keyboard_) return;  // nothing waits then: see SetKeyboard
  bool started = true;
  while (started && !wire_) {
    started = false;
    const auto next = std::find_if(waiting_.begin(), waiting_.end(),
                                   [this](const Request& r) { return MayGo(r); });
    if (next != waiting_.end()) {
      const Request request = *next;
      waiting_.erase(next);
      Start(request, now);
      started = true;
    } else if (waiting_.empty()) {
      started = StartOwn(now);
    }
  }
  // What waits for another program's hold: its time counts from when it
  // first found the keyboard held.
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    if (MayGo(*it)) {
      ++it;
      continue;
    }
    if (!it->held_since) it->held_since = now;
    if (now < *it->held_since + ScaledDuration(kHeldWaitMs)) {
      ++it;
      continue;
    }
    const Request late = *it;
    it = waiting_.erase(it);
    if (late.kind == Kind::kSend) {
      callbacks_.answer(late.program, Status::kBusy, 0);
    } else {
      callbacks_.held(late.program, Status::kBusy);
    }
  }
}

void KeyboardAccess::Start(const Request& request, TimePoint now) {
  if (request.kind == Kind::kHold) {
    holder_ = request.program;
    callbacks_.held(request.program, Status::kOk);
    return;
  }
  if (!callbacks_.write(request.byte)) {
    programs_quiet_from_ = now;
    callbacks_.answer(request.program, Status::kNoKeyboard, 0);
    return;
  }
  wire_ = OnTheWire{request.program, false, now + ScaledDuration(kAnswerWaitMs)};
}

bool KeyboardAccess::StartOwn(TimePoint now) {
  if (own_.empty() || holder_ != 0 || wire_) return false;
  if (programs_quiet_from_ && now < *programs_quiet_from_ + ScaledDuration(kOwnQuietMs)) {
    return false;
  }
  own_rest_.assign(own_.begin() + 1, own_.end());
  const uint8_t first = own_.front();
  own_.clear();
  if (!callbacks_.write(first)) {
    own_rest_.clear();
    callbacks_.own_done(false);
    return false;
  }
  wire_ = OnTheWire{0, true, now + ScaledDuration(kAnswerWaitMs)};
  return true;
}

void KeyboardAccess::WireDone(std::optional<uint8_t> answer, Status failure,
                              TimePoint now) {
  const OnTheWire done = *wire_;
  wire_.reset();
  if (done.own) {
    const bool taken = answer == qdv::keyboard::kAcknowledge;
    if (taken && !own_rest_.empty()) {
      const uint8_t next = own_rest_.front();
      own_rest_.pop_front();
      if (callbacks_.write(next)) {
        wire_ = OnTheWire{0, true, now + ScaledDuration(kAnswerWaitMs)};
        return;
      }
      own_rest_.clear();
      callbacks_.own_done(false);
    } else {
      const bool ok = taken && own_rest_.empty();
      own_rest_.clear();
      callbacks_.own_done(ok);
    }
  } else {
    programs_quiet_from_ = now;
    if (done.program != 0) {
      callbacks_.answer(done.program, answer ? Status::kOk : failure, answer.value_or(0));
    }
  }
  Pump(now);
}

void KeyboardAccess::RefuseWaiting(Status status) {
  std::deque<Request> refused;
  refused.swap(waiting_);
  for (const Request& r : refused) {
    if (r.kind == Kind::kSend) {
      callbacks_.answer(r.program, status, 0);
    } else {
      callbacks_.held(r.program, status);
    }
  }
}

}  // namespace qdvd
