// What the USB link's worker tells a keyboard-hook service that asks for it
// (common/keyhook.h: the service's mark and its receiver table), so the
// service can hand over the next code as soon as this receiver has taken
// the last one instead of after a pause: the serial of each code taken, and
// a wake of the service after each change it waits for. A service without
// the mark is told nothing: the worker then reads and writes only the six
// fields of the hand-over, as every service expects.
//
// Attach claims the slot of this process's registration (made by
// InsertKeyboard before the worker starts) that no other receiver of the
// process reports for; Detach gives it up. A service that has the mark but
// no slot for this process (its table was full) is woken, never reported
// to.
//
// Thread: the worker's. The section is shared with the service and with
// other processes; the slot's fields are written with atomic stores.
#ifndef QDV_QDVUSB_TAKEN_REPORT_H_
#define QDV_QDVUSB_TAKEN_REPORT_H_

#include <stddef.h>
#include <stdint.h>

#include <optional>

namespace qdvusb {

class TakenReport {
 public:
  // `shared_memory`: the mapped section (KEYHOOK_SHARED_MEMORY_SIZE bytes),
  // not owned, outlives this.
  explicit TakenReport(void* shared_memory);

  void Attach();
  void Detach();
  // Whether the service asks for reports (seen at Attach). Such a service
  // counts itself as the last taker, so receivers that look at the count
  // at the same moment cannot both miss being the last.
  bool asked() const { return marked_; }

  // After this receiver's decrement of a pending counter.
  void CountedOut(const uint32_t* pending) const;
  // The serial of the code being handed over (0 without the mark).
  uint32_t Serial(bool key_up) const;
  // After the code of `serial` was taken: its byte handed on, the
  // acknowledgement written.
  void Took(bool key_up, uint32_t serial) const;

 private:
  uint32_t* Word(size_t offset) const;

  uint8_t* shared_;
  bool marked_ = false;         // the service reads reports
  std::optional<size_t> slot_;  // offset of the claimed slot
};

}  // namespace qdvusb

#endif  // QDV_QDVUSB_TAKEN_REPORT_H_
