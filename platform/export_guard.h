// The boundary of every exported function of the libraries: nothing thrown
// inside an export (an allocation failure above all) reaches the caller, a
// POS program or the window program, which gets the export's own failure
// value instead; and the log's presence is looked up once for the call
// (log.h, LogCallScope).
//
//   int32_t QDV_STDCALL qdv_download(...) {
//     return platform::CallGuarded<int32_t>(-1, [&] { return Download(...); });
//   }
//
// Header only. Thread: the calling thread.
#ifndef QDV_PLATFORM_EXPORT_GUARD_H_
#define QDV_PLATFORM_EXPORT_GUARD_H_

#include <utility>

#include "platform/log.h"

namespace platform {

// The result of `body`, or `failure` when it throws.
template <class Result, class Body>
Result CallGuarded(Result failure, Body&& body) noexcept {
  LogCallScope scope;
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return failure;
  }
}

// The same, and on a throw `cleanup` runs first (whatever it throws is
// dropped): an export that opened something closes it again.
template <class Result, class Body, class Cleanup>
Result CallGuarded(Result failure, Body&& body, Cleanup&& cleanup) noexcept {
  LogCallScope scope;
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    try {
      std::forward<Cleanup>(cleanup)();
    } catch (...) {
    }
    return failure;
  }
}

// For an export without a result: a throw ends the call.
template <class Body>
void CallGuarded(Body&& body) noexcept {
  LogCallScope scope;
  try {
    std::forward<Body>(body)();
  } catch (...) {
  }
}

}  // namespace platform

#endif  // QDV_PLATFORM_EXPORT_GUARD_H_
