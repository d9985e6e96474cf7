// One direction (key-down or key-up) of the keyboard-hook service's
// hand-over of key codes (common/keyhook.h), as one receiver takes part in
// it: the direction's three fields in the shared memory "OposSharedMemory"
// (pending counter, code, acknowledgement) and its manual-reset event.
//
// Taking a code, once the event is signalled:
//   - a receiver that reads the counter as 1 is the last taker and resets
//     the event;
//   - it decrements the counter (one atomic decrement) and waits until the
//     counter reads 0, i.e. until every receiver has taken the code;
//   - it reads the code, hands on the byte it stands for, and sets the
//     acknowledgement to 1. (The byte is handed on before the
//     acknowledgement, so a sender that returns once its reply is
//     acknowledged finds the reply queued.)
// To a service that asks for reports (taken_report.h) it also reports the
// code taken and wakes the service after its decrement; its wait for the
// counter to reach 0 sleeps on the counter in short steps, so a service
// that wakes it ends the wait at once and one that does not costs a step.
//
// Faults of others it survives:
//   - A receiver in another process that died without taking the code
//     never decrements. The wait is bounded (kHandOverLimit, beyond the
//     service's own give-up): the code is handed on all the same, and the
//     channel then waits for that hand-over to end (kAwaitingEnd) rather
//     than take its still-signalled code a second time.
//   - An event signalled while no code is pending (left so by a service or
//     a receiver that went away) is watched (kIgnoringSignal) until it is
//     reset or a code is posted, instead of being taken for a code.
// In both states the event is left out of the worker's wait and the
// channel is looked at again every kRecheck (real time).
//
// Thread: the worker's; the shared fields are shared with the service and
// with receivers in other processes.
#ifndef QDV_QDVUSB_HAND_OVER_H_
#define QDV_QDVUSB_HAND_OVER_H_

#include <stddef.h>
#include <stdint.h>

#include <chrono>
#include <functional>

#include "platform/ipc.h"
#include "qdvusb/taken_report.h"

namespace qdvusb {

// Real time, not scaled: it guards against a peer that went away, not
// against a slow keyboard.
inline constexpr std::chrono::milliseconds kHandOverLimit{2500};
inline constexpr std::chrono::milliseconds kRecheck{20};

enum class Direction { kDown, kUp };

class HandOverChannel {
 public:
  enum class State { kListening, kAwaitingEnd, kIgnoringSignal };

  // `shared_memory`: the mapped section (KEYHOOK_SHARED_MEMORY_SIZE bytes);
  // `event`: the direction's event; `report`: what the service is told.
  // None is owned; all outlive this.
  HandOverChannel(Direction direction, void* shared_memory,
                  platform::Event* event, const TakenReport* report);

  // A signal left from before, with no code pending, is cleared.
  void ClearLeftoverSignal();

  // Whether the worker waits on the event now; a watched channel listens
  // again once what it watches for has happened.
  bool Listening();
  platform::Event* event() const { return event_; }
  State state() const { return state_; }

  // The event was signalled: takes the code and hands its byte to
  // `deliver`, or starts ignoring the signal when no code is pending.
  void Take(const std::function<void(uint8_t)>& deliver);

  // The byte a code stands for: key-down 0xFC is 0x00, 0xFD is 0x80, any
  // other the code's low byte; key-up the low byte with bit 7 set.
  static uint8_t ByteFor(Direction direction, uint32_t code);

 private:
  uint32_t* Field(size_t offset) const;
  bool WaitForOtherTakers() const;

  Direction direction_;
  uint8_t* shared_;
  platform::Event* event_;
  const TakenReport* report_;
  size_t pending_;
  size_t code_;
  size_t ack_;
  State state_ = State::kListening;
};

}  // namespace qdvusb

#endif  // QDV_QDVUSB_HAND_OVER_H_
