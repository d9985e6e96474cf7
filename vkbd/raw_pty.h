// A pseudo-terminal in raw mode as the virtual keyboard's end of a line to
// another process: the process opens the slave side as its device (a serial
// port, a PS/2 port's raw device) and the keyboard reads and writes the
// master side.
//
// What it promises:
//   - The slave starts in raw mode (every byte passes as it is: no echo, no
//     line editing, no translation of CR or of the bytes a terminal would
//     take as signals) and stays open inside the object, so the other side
//     may open and close it as often as it likes without hanging the line
//     up, and nothing is echoed before the other side sets it up.
//   - Drain hands over every byte that has arrived; Write gives a line
//     nobody reads at most kWriteWaitMs, then drops the rest, so a stalled
//     host never stalls the keyboard.
//
// Not thread-safe: one thread opens, drains and writes it.
#ifndef QDV_VKBD_RAW_PTY_H_
#define QDV_VKBD_RAW_PTY_H_

#include <stdint.h>
#include <termios.h>

#include <functional>
#include <optional>
#include <span>
#include <string>

#include "common/calling_convention.h"

namespace vkbd {

class QDV_EXPORT RawPty {
 public:
  static constexpr int kWriteWaitMs = 200;

  RawPty() = default;
  ~RawPty();
  RawPty(const RawPty&) = delete;
  RawPty& operator=(const RawPty&) = delete;

  // Makes the pseudo-terminal, its line at `speed` when one is given. False
  // with `error` set when it cannot.
  bool Open(std::string* error, std::optional<speed_t> speed = std::nullopt);

  const std::string& slave_path() const { return slave_path_; }
  // The master side: to wait on, and to read the line settings the other
  // side made (the master's view of them is the slave's).
  int fd() const { return master_; }

  // Waits up to `timeout_ms` (-1: no limit) for bytes, then passes all that
  // has arrived to `take`, a read at a time. False when the line failed.
  bool Drain(int timeout_ms,
             const std::function<void(std::span<const uint8_t>)>& take);

  void Write(std::span<const uint8_t> bytes);

 private:
  int master_ = -1;
  int slave_ = -1;  // held open so the line never hangs up
  std::string slave_path_;
};

}  // namespace vkbd

#endif  // QDV_VKBD_RAW_PTY_H_
