// The PS/2 keyboard as a raw byte device (/dev/serio_rawN, serio_port.h):
// bytes written go to the keyboard as they are; what the keyboard sends
// comes back on the same device, the answer to each byte (FA taken, FE
// send again, EE echo) and, mixed with them, the keystrokes it types.
//
// What it promises:
//   - Send writes one byte and waits up to kAnswerWaitMs (scaled by the
//     platform clock) for its answer: the first FA, FE or EE that arrives
//     after the write.
//   - Every other byte is a keystroke byte in scancode set 1 (a port that
//     delivers set 2 is translated as the controller would,
//     controller_translation.h) and goes to the host layer's keyboard input
//     (keyboard.h InjectScancodes), so hooks and captures see the keyboard's
//     typed replies as they see any keystroke. An answer byte that arrives
//     while none is awaited (a late one) is dropped, never typed.
//   - A reader thread takes the bytes from the device from Open until the
//     link is destroyed; a device that goes away (the port switched back)
//     ends it, and every Send after that fails.
//
// The native back end keeps the process's link (native_hardware.h).
//
// Thread: Send may be called from any thread, one call at a time per link
// (later callers wait).
#ifndef QDV_PLATFORM_NATIVE_SERIO_RAW_LINK_H_
#define QDV_PLATFORM_NATIVE_SERIO_RAW_LINK_H_

#include <stdint.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/native/controller_translation.h"
#include "platform/native/reader_thread.h"

namespace platform {

class SerioRawLink {
 public:
  // A PS/2 keyboard answers within 20 ms; Linux's own driver waits far
  // longer before it gives a command up.
  static constexpr uint32_t kAnswerWaitMs = 500;

  // Opens `device` for reading and writing and starts the reader. Null with
  // `error` set (the device, and what to do about it) when it cannot.
  static std::unique_ptr<SerioRawLink> Open(const std::string& device,
                                            ScancodeSet scancodes,
                                            std::string* error);
  ~SerioRawLink();
  SerioRawLink(const SerioRawLink&) = delete;
  SerioRawLink& operator=(const SerioRawLink&) = delete;

  // Writes `byte` and returns the keyboard's answer to it; none when the
  // write failed, the device is gone or no answer came in time.
  std::optional<uint8_t> Send(uint8_t byte);

  const std::string& device() const { return device_; }
  // False once the device has failed or gone away.
  bool alive() const;

 private:
  SerioRawLink(int fd, std::string device, ScancodeSet scancodes);
  bool ReadSome();
  void Take(uint8_t byte, uint8_t* typed, size_t* typed_count);

  const int fd_;
  const std::string device_;
  const ScancodeSet scancodes_;
  Set2ToSet1 translation_;  // reader thread only

  std::mutex send_mutex_;  // one Send at a time
  mutable std::mutex mutex_;
  std::condition_variable answered_;
  bool awaiting_ = false;
  std::optional<uint8_t> answer_;
  bool alive_ = true;

  ReaderThread reader_;  // last: stopped before the members it uses go
};

}  // namespace platform

#endif  // QDV_PLATFORM_NATIVE_SERIO_RAW_LINK_H_
