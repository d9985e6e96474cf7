// One key event of the POS keyboard as the service hands it on: what the
// keyboard's own scancodes say (scancode_decoder.h), the Linux key code the
// system keyboard gets, and the set-1 bytes a program's hook chain sees.
//
// A plain value; any thread.
#ifndef QDV_QDVD_KEY_EVENT_H_
#define QDV_QDVD_KEY_EVENT_H_

#include <stdint.h>

#include <array>

#include "common/qdvd_protocol.h"

namespace qdvd {

inline constexpr int16_t kKeyReleased = 0;
inline constexpr int16_t kKeyPressed = 1;
inline constexpr int16_t kKeyRepeated = 2;  // the keyboard's own typematic repeat

struct KeyEvent {
  uint16_t key = 0;  // KEY_*; 0: a keystroke no Linux key stands for
  int16_t value = kKeyReleased;
  std::array<uint8_t, kMaxKeyBytes> bytes{};  // set 1, E0/E1 prefixes included
  uint8_t count = 0;                          // bytes used

  bool operator==(const KeyEvent&) const = default;
};

}  // namespace qdvd

#endif  // QDV_QDVD_KEY_EVENT_H_
