// The time a real keyboard's wire takes, for a virtual keyboard that keeps
// it ([vkbd] wire=real): so a run at QDV_TIME_SCALE=1 lasts what a
// technician at a real keyboard would wait.
//
//   PS/2: 11 bits a byte (start, 8 data, parity, stop) at a 12 kHz clock,
//     each way. A typed key is its make code and its break code as the
//     keyboard sends them, in scan code set 2 on the wire: a make is one
//     byte, a break two (F0 and the code), a prefix E0 or E1 one more; so a
//     plain key is 3 bytes. Before each key the keyboard's typing interval
//     (the typing delay of its settings, 0 by default: keys back to back).
//   Serial: 10 bits a byte (start, 8 data, stop) at the line's baud rate,
//     each way.
//   USB: not modelled; the keyboard-hook service's hand-over takes its own
//     time.
//
// The wire is one line: what the host begins starts when the wire is free
// or at once, whichever is later (time the host spends between bytes is not
// made up for twice), and what the keyboard sends in reply follows on
// without a gap, so a late wake-up never adds up over a long reply. Waits
// scale with the platform clock (clock.h).
//
// Thread: not thread-safe; the virtual keyboard calls it under its lock.
#ifndef QDV_VKBD_WIRE_PACE_H_
#define QDV_VKBD_WIRE_PACE_H_

#include <stddef.h>
#include <stdint.h>

#include <chrono>
#include <span>

#include "common/calling_convention.h"

namespace vkbd {

// How the virtual keyboard spends the wire's time.
enum class WireTiming {
  kInstant,  // every byte arrives at once (the default: tests, quick runs)
  kReal,     // as a real keyboard's wire
};

inline constexpr uint32_t kPs2ClockHz = 12000;
inline constexpr uint32_t kPs2BitsPerByte = 11;
inline constexpr uint32_t kSerialBitsPerByte = 10;

// The bytes set-1 scancodes take on the PS/2 wire (set 2: a break code is
// F0 and the code).
QDV_EXPORT size_t Ps2WireBytes(std::span<const uint8_t> scancodes);

// The time of `bytes` bytes on the PS/2 wire, and on a serial line at
// `baud` (9600 when 0).
QDV_EXPORT std::chrono::nanoseconds Ps2ByteTime(size_t bytes);
QDV_EXPORT std::chrono::nanoseconds SerialByteTime(size_t bytes, uint32_t baud);

class QDV_EXPORT WirePace {
 public:
  explicit WirePace(WireTiming timing) : timing_(timing) {}

  bool real() const { return timing_ == WireTiming::kReal; }

  // Something new begins on the wire (a byte from the host, a held reply
  // let go): at once, or when what the wire carries has ended.
  void Begin();
  // The wire carries something for `span` (unscaled) right after what it
  // carries already; nothing when the timing is instant.
  void Add(std::chrono::nanoseconds span);
  // Waits until the wire is free (scaled).
  void Wait();
  // The wire time added since the last call, unscaled: what a benchmark
  // sets a transfer's measured time against.
  std::chrono::nanoseconds TakeAdded();

 private:
  WireTiming timing_;
  std::chrono::steady_clock::time_point free_at_{};
  std::chrono::nanoseconds added_{0};
};

}  // namespace vkbd

#endif  // QDV_VKBD_WIRE_PACE_H_
