#include "vkbd/indicator_tunnel.h"

namespace vkbd {

IndicatorTunnel::Outcome IndicatorTunnel::Take(uint8_t value,
                                               TunnelByte* out) {
  uint8_t tag = value & 0xF0;
  uint8_t nibble = value & 0x0F;
  if (tag == kTunnelLowTag) {
    low_ = nibble;
    return Outcome::kLowNibble;
  }
  if (tag != kTunnelCommandTag && tag != kTunnelDisplayTag) {
    low_.reset();
    return Outcome::kIndicators;
  }
  if (!low_) return Outcome::kDropped;
  out->stream = tag == kTunnelDisplayTag ? TunnelStream::kDisplay
                                         : TunnelStream::kCommand;
  out->value = static_cast<uint8_t>(nibble << 4 | *low_);
  low_.reset();
  return Outcome::kByte;
}

std::array<uint8_t, 4> EncodeTunnelled(uint8_t b, TunnelStream stream) {
  uint8_t tag = stream == TunnelStream::kDisplay ? kTunnelDisplayTag
                                                 : kTunnelCommandTag;
  constexpr uint8_t kSetIndicators = qdv::keyboard::kSetIndicators;
  return {kSetIndicators, static_cast<uint8_t>(kTunnelLowTag | (b & 0x0F)),
          kSetIndicators, static_cast<uint8_t>(tag | b >> 4)};
}

}  // namespace vkbd
