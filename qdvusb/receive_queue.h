// The receive queue of the USB link: the bytes the keyboard sent, oldest
// first, between the worker that adds them and the reader that takes them.
//
// A reader sleeps on the queue until a byte arrives or its deadline passes,
// so a read that waits for nothing costs no processor time. Every access is
// made under the queue's one lock.
//
// Bounded: at kCapacity bytes (far more than any reply of the keyboard) a
// further byte is dropped, as a keyboard buffer drops keys when full.
//
// Thread: any number of threads may add, take and clear at once.
#ifndef QDV_QDVUSB_RECEIVE_QUEUE_H_
#define QDV_QDVUSB_RECEIVE_QUEUE_H_

#include <stddef.h>
#include <stdint.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace qdvusb {

class ReceiveQueue {
 public:
  static constexpr size_t kCapacity = 1 << 16;

  // Adds `byte` at the end and wakes a waiting reader; false when full.
  bool Add(uint8_t byte);

  // Moves up to `count` of the oldest bytes into `buffer`, waiting until
  // `count` were moved or `deadline` has passed. Bytes already queued are
  // taken even when the deadline has passed. Returns how many were moved.
  size_t Take(uint8_t* buffer, size_t count,
              std::chrono::steady_clock::time_point deadline);

  void Clear();
  size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable added_;
  std::deque<uint8_t> bytes_;
};

}  // namespace qdvusb

#endif  // QDV_QDVUSB_RECEIVE_QUEUE_H_
