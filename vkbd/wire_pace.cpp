/*
 * Turns byte counts into wire time and keeps the moment at which the wire falls free. Begin brings
 * that moment up to now if it has passed, Add pushes it further out, and Wait sleeps until it.
 */
#include "vkbd/wire_pace.h"

#include <algorithm>
#include <thread>

#include "platform/clock.h"

namespace vkbd {
namespace {

constexpr uint32_t kDefaultBaud = 9600;
constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;

bool IsPrefix(uint8_t code) { return code == 0xE0 || code == 0xE1; }
// The prefixes have the top bit set as well, so they are ruled out first.
bool IsBreak(uint8_t code) { return !IsPrefix(code) && (code & 0x80) != 0; }

// Multiplies before dividing, so only the final result is cut: one PS/2 byte gives 916666 ns.
std::chrono::nanoseconds BitsAt(size_t bytes, uint32_t bits, uint32_t hz) {
  return std::chrono::nanoseconds(static_cast<int64_t>(bytes) * bits *
                                  kNanosecondsPerSecond / hz);
}

}  // namespace

size_t Ps2WireBytes(std::span<const uint8_t> scancodes) {
  size_t bytes = scancodes.size();
  for (uint8_t code : scancodes) {
    if (IsBreak(code)) ++bytes;  // its F0
  }
  return bytes;
}

std::chrono::nanoseconds Ps2ByteTime(size_t bytes) {
  return BitsAt(bytes, kPs2BitsPerByte, kPs2ClockHz);
}

std::chrono::nanoseconds SerialByteTime(size_t bytes, uint32_t baud) {
  return BitsAt(bytes, kSerialBitsPerByte, baud == 0 ? kDefaultBaud : baud);
}

void WirePace::Begin() {
  if (!real()) return;
  free_at_ = std::max(free_at_, std::chrono::steady_clock::now());
}

void WirePace::Add(std::chrono::nanoseconds span) {
  if (!real()) return;
  added_ += span;
  free_at_ += std::chrono::duration_cast<std::chrono::nanoseconds>(
      span * platform::TimeScale());
}

void WirePace::Wait() {
  if (!real()) return;
  // The deadline is absolute: time spent since Add counts towards it.
  std::this_thread::sleep_until(free_at_);
}

std::chrono::nanoseconds WirePace::TakeAdded() {
  const std::chrono::nanoseconds added = added_;
  added_ = std::chrono::nanoseconds(0);
  return added;
}

}  // namespace vkbd
