// The far end of the in-process serial line (attachments.h).
#include "vkbd/attachments.h"

#include <utility>

namespace vkbd {

SerialAttachment::SerialAttachment(std::shared_ptr<VirtualKeyboard> keyboard)
    : keyboard_(std::move(keyboard)) {}

bool SerialAttachment::HostOpened(int) {
  {
    std::lock_guard<std::mutex> lock(line_mutex_);
    settings_ = platform::LineSettings{};
  }
  std::lock_guard<std::mutex> lock(waiting_mutex_);
  waiting_.Clear();
  return true;
}

void SerialAttachment::HostClosed() {}

void SerialAttachment::LineSettingsChanged(
    const platform::LineSettings& settings) {
  std::lock_guard<std::mutex> lock(line_mutex_);
  settings_ = settings;
  keyboard_->SetSerialRate(settings.baud_rate);
}

// At settings the keyboard does not run at, what it receives is noise it
// drops, and it has nothing to answer.
void SerialAttachment::HostWrote(std::span<const uint8_t> bytes) {
  std::lock_guard<std::mutex> lock(line_mutex_);
  if (!keyboard_->serial_line().Hears(settings_, /*baud_only=*/false)) return;
  for (uint8_t byte : bytes) keyboard_->Send(Path::kSerial, byte, this);
}

size_t SerialAttachment::HostRead(std::span<uint8_t> buffer,
                                  platform::WaitDeadline deadline) {
  std::unique_lock<std::mutex> lock(waiting_mutex_);
  auto ready = [this] { return waiting_.size() != 0; };
  if (!deadline) {
    arrived_.wait(lock, ready);
  } else {
    arrived_.wait_until(lock, *deadline, ready);
  }
  size_t n = 0;
  while (n < buffer.size() && waiting_.Pop(&buffer[n])) ++n;
  return n;
}

void SerialAttachment::HostPurged(unsigned purge_flags) {
  // What the host wrote is taken at once, so only the input side has
  // anything to discard.
  if ((purge_flags & platform::kPurgeInput) == 0) return;
  std::lock_guard<std::mutex> lock(waiting_mutex_);
  waiting_.Clear();
}

void SerialAttachment::Answer(uint8_t byte) { LineBytes({&byte, 1}); }

void SerialAttachment::LineBytes(std::span<const uint8_t> bytes) {
  {
    std::lock_guard<std::mutex> lock(waiting_mutex_);
    for (uint8_t byte : bytes) waiting_.Push(byte);
  }
  arrived_.notify_all();
}

}  // namespace vkbd
