#include "qdvusb/hand_over.h"

#include <atomic>
#include <bit>
#include <thread>

#include "common/keyhook.h"

namespace qdvusb {
namespace {

// The fields are 32-bit little-endian words, used in place.
static_assert(std::endian::native == std::endian::little);

using SteadyClock = std::chrono::steady_clock;

// While the others take the code: first only yield (another receiver
// already woken takes it within microseconds), then sleep on the counter in
// short steps (a service that itself looks now and then at the count, and
// does not wake its receivers).
constexpr int kYieldsBeforeSleeping = 16;
constexpr std::chrono::microseconds kPollStep{50};

struct Offsets {
  size_t pending;
  size_t code;
  size_t ack;
};
constexpr Offsets kDownFields = {KEYHOOK_DOWN_PENDING, KEYHOOK_DOWN_CODE,
                                 KEYHOOK_DOWN_ACK};
constexpr Offsets kUpFields = {KEYHOOK_UP_PENDING, KEYHOOK_UP_CODE,
                               KEYHOOK_UP_ACK};

}  // namespace

HandOverChannel::HandOverChannel(Direction direction, void* shared_memory,
                                 platform::Event* event,
                                 const TakenReport* report)
    : direction_(direction),
      shared_(static_cast<uint8_t*>(shared_memory)),
      event_(event),
      report_(report) {
  const Offsets& fields =
      direction == Direction::kDown ? kDownFields : kUpFields;
  pending_ = fields.pending;
  code_ = fields.code;
  ack_ = fields.ack;
}

uint32_t* HandOverChannel::Field(size_t offset) const {
  return reinterpret_cast<uint32_t*>(shared_ + offset);
}

void HandOverChannel::ClearLeftoverSignal() {
  if (std::atomic_ref(*Field(pending_)).load() == 0) event_->Reset();
}

bool HandOverChannel::Listening() {
  const uint32_t pending = std::atomic_ref(*Field(pending_)).load();
  switch (state_) {
    case State::kListening:
      break;
    case State::kAwaitingEnd:
      // Over when the others finished or the service gave up on them, or
      // when the service has begun the next code.
      if (event_->Wait(0) != platform::WaitStatus::kSignaled || pending == 0 ||
          std::atomic_ref(*Field(ack_)).load() == 0) {
        state_ = State::kListening;
      }
      break;
    case State::kIgnoringSignal:
      if (event_->Wait(0) != platform::WaitStatus::kSignaled || pending != 0) {
        state_ = State::kListening;
      }
      break;
  }
  return state_ == State::kListening;
}

void HandOverChannel::Take(const std::function<void(uint8_t)>& deliver) {
  std::atomic_ref pending(*Field(pending_));
  const uint32_t seen = pending.load();
  if (seen == 0) {
    // Nothing to take: decrementing would wrap the service's counter.
    state_ = State::kIgnoringSignal;
    return;
  }
  if (seen == 1) event_->Reset();  // the last taker
  pending.fetch_sub(1);
  report_->CountedOut(Field(pending_));
  const bool everyone_took_it = WaitForOtherTakers();
  const bool key_up = direction_ == Direction::kUp;
  const uint32_t serial = report_->Serial(key_up);
  deliver(ByteFor(direction_, std::atomic_ref(*Field(code_)).load()));
  std::atomic_ref(*Field(ack_)).store(1);
  report_->Took(key_up, serial);
  if (!everyone_took_it) state_ = State::kAwaitingEnd;
}

bool HandOverChannel::WaitForOtherTakers() const {
  std::atomic_ref pending(*Field(pending_));
  const SteadyClock::time_point give_up = SteadyClock::now() + kHandOverLimit;
  for (int round = 0;; ++round) {
    const uint32_t seen = pending.load();
    if (seen == 0) return true;
    if (round < kYieldsBeforeSleeping) {
      std::this_thread::yield();
      continue;
    }
    if (SteadyClock::now() >= give_up) return false;
    const platform::WatchedField counter = {Field(pending_), seen};
    platform::WaitForFieldChange(std::span(&counter, 1), kPollStep);
  }
}

uint8_t HandOverChannel::ByteFor(Direction direction, uint32_t code) {
  const auto low = static_cast<uint8_t>(code);
  if (direction == Direction::kUp) return low | 0x80;
  if (low == KEYHOOK_ESCAPE_ZERO) return 0x00;
  if (low == KEYHOOK_ESCAPE_HIGH) return 0x80;
  return low;
}

}  // namespace qdvusb
