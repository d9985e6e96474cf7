// The PC keyboard controller's scancode translation: what an 8042 does to
// the bytes a keyboard sends in scancode set 2 before the PC reads them, so
// that programs see set 1 whatever the keyboard speaks.
//
// A PC's controller translates by default, and Linux's i8042 driver keeps it
// so (unless booted with i8042.direct=1): a PS/2 port handed to serio_raw
// then delivers set 1, the keyboard's answers FA, FE and EE unchanged. The
// translation maps each byte below 0x80 through a fixed table, folds the
// set-2 break prefix F0 into bit 7 of the byte after it, turns 0x83 (F7)
// into 0x41, and passes every other byte (prefixes E0/E1, answers) as it
// is.
//
// Set2ToSet1 keeps the F0 state between calls (one object per byte stream);
// Set1ToSet2 is the keyboard's side, for a model that speaks set 2 where no
// controller translates. Thread: a Set2ToSet1 is used by one thread at a
// time; the free function keeps no state.
#ifndef QDV_PLATFORM_NATIVE_CONTROLLER_TRANSLATION_H_
#define QDV_PLATFORM_NATIVE_CONTROLLER_TRANSLATION_H_

#include <stddef.h>
#include <stdint.h>

#include <span>
#include <vector>

#include "common/calling_convention.h"

namespace platform {

// The scancode set a PS/2 port delivers.
enum class ScancodeSet { kSet1 = 1, kSet2 = 2 };

class QDV_EXPORT Set2ToSet1 {
 public:
  // Translates one byte the keyboard sent. False when it makes no byte of
  // its own (the break prefix F0, kept for the next byte).
  bool Translate(uint8_t set2, uint8_t* set1);
  void Reset() { break_pending_ = false; }

 private:
  bool break_pending_ = false;
};

// Appends the set-2 bytes of a set-1 keystroke stream (make and break codes
// with their E0/E1 prefixes) to `set2`: the bytes a keyboard in set 2 sends
// for the same keys.
QDV_EXPORT void Set1ToSet2(std::span<const uint8_t> set1,
                           std::vector<uint8_t>* set2);

}  // namespace platform

#endif  // QDV_PLATFORM_NATIVE_CONTROLLER_TRANSLATION_H_
