#include "qdvusb/taken_report.h"

#include <unistd.h>

#include <atomic>

#include "common/keyhook.h"
#include "platform/ipc.h"

namespace qdvusb {

TakenReport::TakenReport(void* shared_memory)
    : shared_(static_cast<uint8_t*>(shared_memory)) {}

uint32_t* TakenReport::Word(size_t offset) const {
  return reinterpret_cast<uint32_t*>(shared_ + offset);
}

void TakenReport::Attach() {
  Detach();
  marked_ =
      std::atomic_ref(*Word(KEYHOOK_SERVICE_MARK)).load() == KEYHOOK_MARK_VALUE;
  if (!marked_) return;
  const auto self = static_cast<uint32_t>(getpid());
  for (size_t slot = 0; slot < KEYHOOK_SLOTS; ++slot) {
    const size_t at = KEYHOOK_TABLE + slot * KEYHOOK_SLOT_SIZE;
    if (std::atomic_ref(*Word(at + KEYHOOK_SLOT_STATE)).load() !=
            KEYHOOK_SLOT_REGISTERED ||
        std::atomic_ref(*Word(at + KEYHOOK_SLOT_PID)).load() != self) {
      continue;
    }
    uint32_t none = 0;
    if (std::atomic_ref(*Word(at + KEYHOOK_SLOT_REPORTER))
            .compare_exchange_strong(none, 1)) {
      slot_ = at;
      return;
    }
  }
}

void TakenReport::Detach() {
  if (slot_) std::atomic_ref(*Word(*slot_ + KEYHOOK_SLOT_REPORTER)).store(0);
  slot_.reset();
  marked_ = false;
}

void TakenReport::CountedOut(const uint32_t* pending) const {
  if (marked_) platform::WakeFieldWaiters(pending);
}

uint32_t TakenReport::Serial(bool key_up) const {
  if (!slot_) return 0;
  return std::atomic_ref(
             *Word(key_up ? KEYHOOK_UP_SERIAL : KEYHOOK_DOWN_SERIAL))
      .load();
}

void TakenReport::Took(bool key_up, uint32_t serial) const {
  if (!slot_) return;
  uint32_t* taken =
      Word(*slot_ + (key_up ? KEYHOOK_SLOT_UP_TAKEN : KEYHOOK_SLOT_DOWN_TAKEN));
  std::atomic_ref(*taken).store(serial);
  platform::WakeFieldWaiters(taken);
}

}  // namespace qdvusb
