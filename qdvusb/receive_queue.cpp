#include "qdvusb/receive_queue.h"

namespace qdvusb {

bool ReceiveQueue::Add(uint8_t byte) {
  {
    std::lock_guard lock(mutex_);
    if (bytes_.size() >= kCapacity) return false;
    bytes_.push_back(byte);
  }
  added_.notify_all();
  return true;
}

size_t ReceiveQueue::Take(uint8_t* buffer, size_t count,
                          std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  size_t stored = 0;
  for (;;) {
    while (stored < count && !bytes_.empty()) {
      buffer[stored++] = bytes_.front();
      bytes_.pop_front();
    }
    if (stored == count) return stored;
    // Woken by a byte, or spuriously: the loop looks again either way.
    if (added_.wait_until(lock, deadline) == std::cv_status::timeout &&
        bytes_.empty()) {
      return stored;
    }
  }
}

void ReceiveQueue::Clear() {
  std::lock_guard lock(mutex_);
  bytes_.clear();
}

size_t ReceiveQueue::size() const {
  std::lock_guard lock(mutex_);
  return bytes_.size();
}

}  // namespace qdvusb
