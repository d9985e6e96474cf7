// Futex waits and wakes on 32-bit words in memory shared between processes:
// the sleeping primitive under the named events and the waitable timer.
//
// The words live in MAP_SHARED mappings, so the process-shared (not the
// FUTEX_PRIVATE) operations are used: the kernel keys a waiter by the page
// and offset of the mapped object, and a wake from any process that maps the
// same object reaches it.
//
// A wait returns when a word no longer holds the value the caller saw, when
// a wake arrives, when the deadline passes, or spuriously (a signal). The
// caller therefore always re-reads its words and decides for itself; these
// functions never say which word changed.
//
// Internal to libqdvplatform.so. Thread: any thread, any number at once.
#ifndef QDV_PLATFORM_FUTEX_H_
#define QDV_PLATFORM_FUTEX_H_

#include <time.h>

#include <atomic>
#include <cstdint>
#include <span>

namespace platform {

static_assert(std::atomic<uint32_t>::is_always_lock_free,
              "a futex word must be a plain 32-bit word");

// One word to sleep on while it still holds |expected|.
struct FutexWord {
  const std::atomic<uint32_t>* word;
  uint32_t expected;
};

// The most words one wait may watch; the kernel's futex_waitv limit is 128,
// Windows' WaitForMultipleObjects' is 64.
inline constexpr size_t kMaxFutexWords = 64;

enum class FutexResult {
  kWoken,     // a wake, a changed word, or a signal: look again
  kTimedOut,  // |deadline| has passed
  kFailed,    // the kernel refused the wait; errno says why
};

// Sleeps while every word still holds its expected value, until one is woken
// or the absolute CLOCK_MONOTONIC |deadline| passes (nullptr: no deadline).
// |words| holds 1 to kMaxFutexWords entries.
FutexResult FutexWaitAny(std::span<const FutexWord> words,
                         const timespec* deadline);

// Wakes every waiter of |word| in every process.
void FutexWakeAll(const std::atomic<uint32_t>* word);

}  // namespace platform

#endif  // QDV_PLATFORM_FUTEX_H_
