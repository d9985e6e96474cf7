// The virtual keyboard on a serial line made of a pseudo-terminal, for
// programs in other processes: they open the slave side as a serial device
// (directly, or as a COM port mapped in [ports]); the keyboard holds the
// master side and answers there.
//
// What it promises:
//   - The firmware is attached as the serial keyboard: every byte it hears
//     gets its answer on the line, and replies follow it (firmware.h).
//     Keystrokes the firmware would type (reader data, stray keys) have no
//     PC keyboard to go to here and are dropped.
//   - A byte is heard only while the line runs at settings the rule accepts
//     (vkbd_config.h serial_line=); otherwise it is lost, as bytes at a wrong
//     baud rate are. A pseudo-terminal shows the baud rate the other side
//     set but forces 8 data bits and no parity, so only the baud rate is
//     compared.
//   - The line is a RawPty (raw_pty.h), starting at 9600 baud: the other
//     side may open and close it as often as it likes (the parameter search
//     does 24 times) without hanging it up, and a stalled host never stalls
//     the keyboard.
//
// Not thread-safe: one thread opens it and pumps it. The firmware lives as
// long as the object.
#ifndef QDV_VKBD_PTY_KEYBOARD_H_
#define QDV_VKBD_PTY_KEYBOARD_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <span>
#include <string>

#include "common/calling_convention.h"
#include "vkbd/firmware.h"
#include "vkbd/host_link.h"
#include "vkbd/raw_pty.h"
#include "vkbd/vkbd_config.h"

namespace vkbd {

class QDV_EXPORT PtyKeyboard : public HostLink {
 public:
  // `memory`: the store the firmware works on (shared_state.h); none: a
  // memory of its own.
  PtyKeyboard(const FirmwareConfig& firmware, const SerialLineRule& rule,
              std::shared_ptr<MemoryStore> memory = nullptr);
  ~PtyKeyboard() override = default;
  PtyKeyboard(const PtyKeyboard&) = delete;
  PtyKeyboard& operator=(const PtyKeyboard&) = delete;

  // Makes the pseudo-terminal. False with `error` set when it cannot.
  bool Open(std::string* error);

  const std::string& slave_path() const { return pty_.slave_path(); }
  // The master side, to wait on (readable when the host sent something).
  int fd() const { return pty_.fd(); }

  // Waits up to `timeout_ms` (-1: no limit) for bytes from the host, then
  // feeds the firmware all that has arrived. False when the line failed.
  bool Pump(int timeout_ms);

  Firmware& firmware() { return firmware_; }
  uint32_t bytes_lost() const { return bytes_lost_; }
  uint32_t keystrokes_dropped() const { return keystrokes_dropped_; }

  // HostLink.
  void Answer(uint8_t byte) override;
  void Type(std::span<const uint8_t> scancodes) override;
  void SendSerial(std::span<const uint8_t> bytes) override;
  void SendUsb(std::span<const UsbKeyEvent> events) override;

 private:
  bool LineHeard() const;

  Firmware firmware_;
  SerialLineRule rule_;
  RawPty pty_;
  uint32_t bytes_lost_ = 0;
  uint32_t keystrokes_dropped_ = 0;
};

}  // namespace vkbd

#endif  // QDV_VKBD_PTY_KEYBOARD_H_
