// The faults the virtual keyboard can be told to show, so the host side's
// error paths can be driven on purpose. Set from tests, later from the
// settings; the firmware reads the plan at every byte, so a change takes
// effect at once. All zero/false (the default) is a healthy keyboard.
//
// A typing delay and the serial line's baud/parity behaviour are faults of
// the attachments, not of the firmware, and live there.
#ifndef QDV_VKBD_FAULT_PLAN_H_
#define QDV_VKBD_FAULT_PLAN_H_

#include <stdint.h>

#include <optional>

namespace vkbd {

struct FaultPlan {
  // No keyboard on the line: no answer, no reply, every byte ignored.
  bool no_keyboard = false;
  // Every Nth byte received (counted from power-on, 1-based) is answered
  // FE and not taken. 0 = never.
  uint32_t resend_every_nth_byte = 0;
  // The `mode probe` is answered with this code instead of the configured
  // one.
  std::optional<uint8_t> probe_answer;
  // The `mode probe` gets no answer until a reset (88 or EF 88) came.
  bool probe_only_after_reset = false;
  // `new mode` blocks are refused (typed 0x10): all of them, or the next N.
  bool reject_all_new_blocks = false;
  uint32_t reject_next_new_blocks = 0;
  // The checksum update stores the true sum plus 1.
  bool wrong_stored_checksum = false;
  // The checksum update types no completion code 0x02.
  bool no_checksum_completion = false;
  // Right after the last byte of every Nth block (either format), before a
  // `new mode` acknowledgement code, the keyboard types this key, as a user
  // pressing it during the transfer would. 0 = never.
  uint32_t stray_key_every_nth_block = 0;
  uint8_t stray_key_code = 0x1E;  // the A key
  // After the Nth byte received the keyboard is gone (silent) until it is
  // powered on again. 0 = never.
  uint32_t disconnect_after_bytes = 0;
};

}  // namespace vkbd

#endif  // QDV_VKBD_FAULT_PLAN_H_
