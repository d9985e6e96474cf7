// Choosing the path: qdv_set_interface's numbers, the automatic choice from
// the operating-system record, and OpenInterface/CloseInterface, which
// bracket every file, header and command operation and read the caller's
// interface string (State().record).
#ifndef QDV_QDVI32_INTERFACE_SELECTION_H_
#define QDV_QDVI32_INTERFACE_SELECTION_H_

#include <stdint.h>

#include <utility>

#include "platform/export_guard.h"

namespace qdvi32 {

// qdv_set_interface without its log line: 0 = set, 1 = number above 4 (the
// four interface flags are cleared all the same).
int32_t SetInterface(uint32_t number);

// The automatic choice if no selection has been made yet.
void ChooseAutomaticallyIfNeeded();

// 0, or -10 ("Unknown interface!"), serial code - 32, -47 (USB). Upper-cases
// the record in place and empties it once recognised; "CHECK"/"NOCHECK"
// set `probe pending`. A null record is an unknown interface.
int32_t OpenInterface();

// Releases the USB binding when the USB flag is set and closes the serial
// port when the serial flag is set. With the serial flag: 0, or 15 when
// closing the port failed (" (close failed)." is then appended to the
// result text). Otherwise the USB release's result (1 when nothing was
// bound) or 0.
int32_t CloseInterface();

// After an operation ended by an exception: stops the wait timer, closes the
// device service library and the interface, forgets the caller's
// callbacks and record, and says so in the record if there is one.
void AbandonOperation();

// Runs `body` as an export's operation: its result, or `failure` after
// AbandonOperation when anything was thrown. Nothing thrown leaves it.
template <class Result, class Body>
Result GuardedOperation(Result failure, Body&& body) noexcept {
  return platform::CallGuarded<Result>(failure, std::forward<Body>(body),
                                       AbandonOperation);
}

}  // namespace qdvi32

#endif  // QDV_QDVI32_INTERFACE_SELECTION_H_
