// The virtual keyboard on a PS/2 port as Linux's serio_raw driver presents
// one, made of a pseudo-terminal: a program opens the slave side as it
// would open /dev/serio_rawN ([ps2] device= of qdv.ini) and writes the
// keyboard's bytes there; the keyboard holds the master side.
//
// What it promises:
//   - The firmware is attached as a PS/2 keyboard: every byte the host
//     writes gets its answer (FA, FE or EE) on the line, and what the byte
//     makes the keyboard type follows it as scancodes, make and break codes
//     in typing order (firmware.h), as serio_raw delivers them: in set 1, as
//     a PC's keyboard controller translates, or in set 2 as a keyboard sends
//     them where the controller does not (controller_translation.h).
//   - Reader data and stray keys are typed the same way, as a real keyboard
//     types them whenever they come.
//   - The PC keyboard driver's own probe is answered as a PS/2 keyboard
//     answers it, where the firmware has no use for the byte: identify (F2)
//     with FA AB 83, or FA AB 41 in set 1 as a translating controller hands
//     it on; reset (FF) with FA AA. So Linux's atkbd takes it for the
//     keyboard it is without waiting for answers that never come.
//   - The line is a RawPty (raw_pty.h): the host may open and close it as
//     often as it likes, and a stalled host never stalls the keyboard.
//
// Not thread-safe: one thread opens it and pumps it. The firmware lives as
// long as the object.
#ifndef QDV_VKBD_PS2_PTY_KEYBOARD_H_
#define QDV_VKBD_PS2_PTY_KEYBOARD_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <span>
#include <string>

#include "common/calling_convention.h"
#include "platform/native/controller_translation.h"
#include "vkbd/firmware.h"
#include "vkbd/host_link.h"
#include "vkbd/raw_pty.h"

namespace vkbd {

class QDV_EXPORT Ps2PtyKeyboard : public HostLink {
 public:
  // `firmware` is attached as kPs2 whatever it says; `memory`: the store
  // the firmware works on (shared_state.h); none: a memory of its own.
  Ps2PtyKeyboard(FirmwareConfig firmware, platform::ScancodeSet scancodes,
                 std::shared_ptr<MemoryStore> memory = nullptr);
  ~Ps2PtyKeyboard() override = default;
  Ps2PtyKeyboard(const Ps2PtyKeyboard&) = delete;
  Ps2PtyKeyboard& operator=(const Ps2PtyKeyboard&) = delete;

  // Makes the pseudo-terminal. False with `error` set when it cannot.
  bool Open(std::string* error);

  const std::string& slave_path() const { return pty_.slave_path(); }
  // The master side, to wait on (readable when the host wrote something).
  int fd() const { return pty_.fd(); }

  // Waits up to `timeout_ms` (-1: no limit) for bytes from the host, then
  // feeds the firmware all that has arrived. False when the line failed.
  bool Pump(int timeout_ms);

  Firmware& firmware() { return firmware_; }

  // HostLink.
  void Answer(uint8_t byte) override;
  void Type(std::span<const uint8_t> scancodes) override;
  void SendSerial(std::span<const uint8_t> bytes) override;
  void SendUsb(std::span<const UsbKeyEvent> events) override;

 private:
  void Receive(uint8_t byte);

  Firmware firmware_;
  platform::ScancodeSet scancodes_;
  RawPty pty_;
};

}  // namespace vkbd

#endif  // QDV_VKBD_PS2_PTY_KEYBOARD_H_
