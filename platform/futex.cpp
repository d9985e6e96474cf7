#include "platform/futex.h"

#include <errno.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

namespace platform {
namespace {

#ifndef FUTEX_32
#define FUTEX_32 2  // futex_waitv's size flag for a 32-bit word
#endif

long Futex(const std::atomic<uint32_t>* word, int op, uint32_t value,
           const timespec* timeout, uint32_t bitset) {
  return syscall(SYS_futex, word, op, value, timeout, nullptr, bitset);
}

FutexResult FromErrno() {
  if (errno == ETIMEDOUT) return FutexResult::kTimedOut;
  if (errno == EAGAIN || errno == EINTR) return FutexResult::kWoken;
  return FutexResult::kFailed;
}

// FUTEX_WAIT_BITSET takes an absolute CLOCK_MONOTONIC deadline, so a wait
// restarted after a signal does not stretch the time-out.
FutexResult WaitOne(const FutexWord& w, const timespec* deadline) {
  if (Futex(w.word, FUTEX_WAIT_BITSET, w.expected, deadline,
            FUTEX_BITSET_MATCH_ANY) == 0) {
    return FutexResult::kWoken;
  }
  return FromErrno();
}

timespec Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

bool Before(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

// Kernels before 5.16 have no futex_waitv. There the first word is slept on
// in short slices and the others are looked at between slices: a signal of
// another word is seen up to one slice late, never lost.
FutexResult WaitSliced(std::span<const FutexWord> words,
                       const timespec* deadline) {
  constexpr long kSliceNs = 5'000'000;
  timespec slice_end = Now();
  slice_end.tv_nsec += kSliceNs;
  if (slice_end.tv_nsec >= 1'000'000'000) {
    slice_end.tv_nsec -= 1'000'000'000;
    ++slice_end.tv_sec;
  }
  bool last_slice = deadline != nullptr && Before(*deadline, slice_end);
  FutexResult result = WaitOne(words[0], last_slice ? deadline : &slice_end);
  if (result == FutexResult::kTimedOut && !last_slice) {
    return FutexResult::kWoken;
  }
  return result;
}

}  // namespace

FutexResult FutexWaitAny(std::span<const FutexWord> words,
                         const timespec* deadline) {
  if (words.empty() || words.size() > kMaxFutexWords) {
    errno = EINVAL;
    return FutexResult::kFailed;
  }
  if (words.size() == 1) return WaitOne(words[0], deadline);

  futex_waitv waiters[kMaxFutexWords] = {};
  for (size_t i = 0; i < words.size(); ++i) {
    waiters[i].val = words[i].expected;
    waiters[i].uaddr = reinterpret_cast<uintptr_t>(words[i].word);
    waiters[i].flags = FUTEX_32;  // shared: no FUTEX_PRIVATE_FLAG
  }
  long rc =
      syscall(SYS_futex_waitv, waiters, static_cast<unsigned>(words.size()), 0u,
              deadline, CLOCK_MONOTONIC);
  if (rc >= 0) return FutexResult::kWoken;
  if (errno == ENOSYS) return WaitSliced(words, deadline);
  return FromErrno();
}

void FutexWakeAll(const std::atomic<uint32_t>* word) {
  Futex(word, FUTEX_WAKE, INT_MAX, nullptr, 0);
}

}  // namespace platform
