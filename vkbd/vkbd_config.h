// The virtual keyboard's configuration: the [vkbd] section of qdv.ini
// (platform/settings.h), read into one plain struct.
//
// Keys (names ignore case; an absent or empty key means its default;
// numbers are decimal or hexadecimal with 0x, as in the profile functions):
//
//   state=PATH                 the state file (state_file.h); a leading "~/"
//                              is the home folder. Default DefaultStatePath().
//   mode=new|classic           the transfer mode on PS/2 and USB. Default:
//                              the mode kept in the state file.
//   firmware_id=0x0322         0-0xFFFF, written to memory bytes 0-1.
//                              Default: the ID kept in the state file.
//   language=US|GR|FR|UK|SG|SF|IT|SP or 0-7
//                              the layout the keyboard types in. Default:
//                              the keytable's language (memory byte 4).
//   version=TEXT               the version string, at most 64 characters.
//                              Default "QDV VKBD V1.00".
//   usb_hid_download=0|1       on USB, answer the mode probe 0x2C and reply
//                              over the keyboard-hook service (firmware.h).
//                              Default 1: the USB keyboard of this family.
//   attach=0|1                 read by the host layer, not here: whether it
//                              plugs this keyboard into a process that has
//                              none (platform/virtual_hardware.h). Default 1.
//   control=0|1                whether the keyboard plugged in by default
//                              listens on the user's control socket
//                              (control_channel.h). Default 1.
//   serial_line=BAUD[,P[,D]]   the only line settings the keyboard hears on
//                              the serial line: baud 50-4000000, parity
//                              letter N, O, E, M or S, data bits 5-8 (e.g.
//                              "4800,N,8"); bytes sent at other settings are
//                              lost. Omitted parts match anything; default:
//                              every setting.
//   wire=instant|real          how long the keyboard's wire takes
//                              (wire_pace.h): instant (the default), or
//                              real: PS/2 at 11 bits a byte and 12 kHz, a
//                              typed key 3 bytes after the typing delay,
//                              serial at 10 bits a byte at the line's rate,
//                              so a run at QDV_TIME_SCALE=1 takes what a
//                              real keyboard would.
//   The faults (fault_plan.h):
//   fault_no_keyboard=0|1             no keyboard on the line
//   fault_resend_every=N              every Nth byte answered FE (0 never)
//   fault_probe_answer=0xNN           the mode probe's answer (0-0xFF)
//   fault_probe_after_reset=0|1       probe answered only after a reset
//   fault_reject_new_blocks=all|N     refuse all, or the next N, new-mode
//                                     blocks
//   fault_wrong_checksum=0|1          store the checksum plus 1
//   fault_no_checksum_done=0|1        no completion code 0x02
//   fault_stray_key_every=N           a stray key after every Nth block
//   fault_stray_key=0xNN              its scancode (default 0x1E, the A key)
//   fault_disconnect_after=N          gone after the Nth byte (0 never)
//   fault_typing_delay_ms=N           a pause before each typed keystroke,
//                                     0-10000 (for the attachments)
// Booleans take 0/1, no/yes, false/true, off/on. Counts are 0-4294967295.
//
// A bad value never stops the keyboard: the key keeps its default and one
// warning names the key, the value and what was expected. Keys the section
// holds beyond these are not looked at.
//
// Plain data and pure functions; no threads.
#ifndef QDV_VKBD_VKBD_CONFIG_H_
#define QDV_VKBD_VKBD_CONFIG_H_

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "common/calling_convention.h"
#include "platform/serial.h"
#include "platform/settings.h"
#include "vkbd/fault_plan.h"
#include "vkbd/firmware.h"
#include "vkbd/state_file.h"
#include "vkbd/wire_pace.h"

namespace vkbd {

constexpr uint32_t kMaxTypingDelayMs = 10000;

// The line settings the keyboard hears on; an empty part matches any.
struct QDV_EXPORT SerialLineRule {
  std::optional<uint32_t> baud_rate;
  std::optional<platform::Parity> parity;
  std::optional<uint8_t> data_bits;

  // Whether a byte sent at `line` reaches the keyboard. `baud_only` for a
  // line that shows only its baud rate truly (a pseudo-terminal forces 8
  // data bits and no parity whatever the other side set).
  bool Hears(const platform::LineSettings& line, bool baud_only) const;

  friend bool operator==(const SerialLineRule&,
                         const SerialLineRule&) = default;
};

struct QDV_EXPORT VkbdConfig {
  std::string state_path;
  std::optional<TransferMode> mode;
  std::optional<uint16_t> firmware_id;
  std::optional<uint8_t> language;  // 0-7
  std::string version = "QDV VKBD V1.00";
  SerialLineRule serial_line;
  bool usb_hid_download = true;
  bool control = true;
  FaultPlan faults;
  uint32_t typing_delay_ms = 0;
  WireTiming wire = WireTiming::kInstant;

  // The firmware set-up for `attachment`, in the mode the state holds
  // unless `mode` says otherwise.
  FirmwareConfig FirmwareFor(Attachment attachment,
                             const KeyboardState& state) const;
  // Applies what the configuration fixes (mode, firmware ID) to `state`.
  void ApplyTo(KeyboardState* state) const;
};

// Reads [vkbd] of `settings`. Each bad value adds one line to `warnings`
// ("[vkbd] key=value: expected ...; using the default").
QDV_EXPORT VkbdConfig ReadVkbdConfig(const platform::Settings& settings,
                                     std::vector<std::string>* warnings);

// ReadVkbdConfig on the process's settings, each warning printed on stderr
// as "qdv-vkbd: warning: <warning>".
QDV_EXPORT VkbdConfig LoadVkbdConfig();

}  // namespace vkbd

#endif  // QDV_VKBD_VKBD_CONFIG_H_
