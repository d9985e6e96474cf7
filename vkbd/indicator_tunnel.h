// The `indicator tunnel`: bytes carried in the values of the PS/2
// set-indicators command ED, two commands per byte, on paths where the host
// can send a keyboard nothing but standard commands.
//
// A byte b travels as ED (0x10 | low nibble), ED (tag | high nibble); the
// tag 0x20 marks a byte of the command stream (the bytes after the command
// prefix EF, which itself is never sent), 0x30 a byte of the display stream
// (the bytes after the display prefix EC, which is never sent either). Any
// other value is a real indicator setting (the lock lights).
//
// Promises: a high nibble without a low nibble before it is dropped; a
// second low nibble replaces the first; a real indicator setting drops a
// pending low nibble. Nothing is ever buffered beyond one nibble.
#ifndef QDV_VKBD_INDICATOR_TUNNEL_H_
#define QDV_VKBD_INDICATOR_TUNNEL_H_

#include <stdint.h>

#include <array>
#include <optional>

#include "common/calling_convention.h"
#include "common/keyboard_commands.h"

namespace vkbd {

inline constexpr uint8_t kTunnelLowTag = qdv::keyboard::kTunnelLowNibble;
inline constexpr uint8_t kTunnelCommandTag = qdv::keyboard::kTunnelHighNibble;
inline constexpr uint8_t kTunnelDisplayTag =
    qdv::keyboard::kTunnelDisplayHighNibble;

enum class TunnelStream { kCommand, kDisplay };

struct TunnelByte {
  TunnelStream stream;
  uint8_t value;
};

class QDV_EXPORT IndicatorTunnel {
 public:
  enum class Outcome {
    kIndicators,  // a real set-indicators value
    kLowNibble,   // first half of a byte, kept
    kByte,        // *out holds a complete byte
    kDropped,     // a high nibble with no low nibble before it
  };

  // Takes the value byte that followed one ED.
  Outcome Take(uint8_t value, TunnelByte* out);
  void Reset() { low_.reset(); }

 private:
  std::optional<uint8_t> low_;
};

// The four bytes the host sends for `b` (its tunnel encoder).
QDV_EXPORT std::array<uint8_t, 4> EncodeTunnelled(uint8_t b,
                                                  TunnelStream stream);

}  // namespace vkbd

#endif  // QDV_VKBD_INDICATOR_TUNNEL_H_
