// Whose turn it is at the keyboard: the bytes programs send (kSend), the
// keyboard held for one transfer (kHold, kRelease), and the service's own
// bytes (the lock lights), one byte on the wire at a time.
//
// What it promises:
//   - One byte is sent at a time and waits up to kAnswerWaitMs for its
//     answer (Answered); then the next request in the order they came.
//   - While a program holds the keyboard, only its own bytes go; another
//     program's byte or hold waits at most kHeldWaitMs from when it first
//     found the keyboard held, then is answered kBusy. A hold ends at
//     Release or when its program goes (Forget).
//   - Without a keyboard (SetKeyboard(false)) a byte is answered
//     kNoKeyboard at once, a hold is granted as kNoKeyboard (it holds
//     nothing); the byte on the wire when the keyboard went, too.
//   - The service's own bytes go only while nobody holds the keyboard, no
//     program's byte waits, and programs' bytes have paused for
//     kOwnQuietMs, so they never split a program's command (EF and its
//     byte, a display sequence EC ... 00) made of bytes sent one by one.
//     They go together: their first byte refused, the rest is not sent.
//
// Times are scaled by the platform clock and given by the caller (`now`):
// nothing here waits; NextDeadline says when Expire is due. Callbacks are
// called from within the calls; they must not call back.
//
// Thread: one thread (the service's loop).
#ifndef QDV_QDVD_KEYBOARD_ACCESS_H_
#define QDV_QDVD_KEYBOARD_ACCESS_H_

#include <stddef.h>
#include <stdint.h>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "common/qdvd_protocol.h"
#include "qdvd/key_chain.h"

namespace qdvd {

class KeyboardAccess {
 public:
  // How long programs' bytes must have paused before the service's own go.
  static constexpr uint32_t kOwnQuietMs = 100;

  struct Callbacks {
    // Writes one byte to the keyboard; false when the write failed.
    std::function<bool(uint8_t byte)> write;
    // kAnswer for `program`.
    std::function<void(ProgramId program, Status status, uint8_t byte)> answer;
    // kHeld for `program`.
    std::function<void(ProgramId program, Status status)> held;
    // The service's own bytes are done: `ok` when each was taken (FA).
    std::function<void(bool ok)> own_done;
  };

  explicit KeyboardAccess(Callbacks callbacks);

  // kSend and kHold of `program`.
  void Send(ProgramId program, uint8_t byte, TimePoint now);
  void Hold(ProgramId program, TimePoint now);
  // kRelease: ends the program's hold; nothing when it holds none.
  void Release(ProgramId program, TimePoint now);
  // The program went away: its requests go, its hold ends.
  void Forget(ProgramId program, TimePoint now);

  // The service's own bytes, to go when their turn comes; replaces own
  // bytes not yet begun.
  void SendOwn(std::vector<uint8_t> bytes, TimePoint now);

  // The keyboard's answer to the byte on the wire.
  void Answered(uint8_t answer, TimePoint now);
  // Whether the service has a keyboard now.
  void SetKeyboard(bool present, TimePoint now);

  void Expire(TimePoint now);
  std::optional<TimePoint> NextDeadline() const;

  bool awaiting() const { return wire_.has_value(); }
  ProgramId holder() const { return holder_; }
  // Requests of `program` waiting or on the wire.
  size_t PendingOf(ProgramId program) const;

 private:
  enum class Kind { kSend, kHold };
  struct Request {
    ProgramId program;
    Kind kind;
    uint8_t byte;
    std::optional<TimePoint> held_since;  // first found another's hold
  };
  struct OnTheWire {
    ProgramId program;  // whose answer it is; 0: nobody's now
    bool own;           // the service's own byte
    TimePoint due;
  };

  // Starts what may start now, and answers kBusy to what waited too long.
  void Pump(TimePoint now);
  bool MayGo(const Request& request) const;
  void Start(const Request& request, TimePoint now);
  bool StartOwn(TimePoint now);
  void WireDone(std::optional<uint8_t> answer, Status failure, TimePoint now);
  void RefuseWaiting(Status status);

  Callbacks callbacks_;
  std::deque<Request> waiting_;
  std::optional<OnTheWire> wire_;
  ProgramId holder_ = 0;
  bool keyboard_ = true;

  std::vector<uint8_t> own_;  // not yet begun
  std::deque<uint8_t> own_rest_;  // begun: the bytes after the one on the wire
  std::optional<TimePoint> programs_quiet_from_;  // end of programs' last byte
};

}  // namespace qdvd

#endif  // QDV_QDVD_KEYBOARD_ACCESS_H_
