#include "vkbd/indicator_tunnel.h"

#include <gtest/gtest.h>

namespace vkbd {
namespace {

TEST(IndicatorTunnel, EncodesTheDisplaySequenceOfTheDocuments) {
  // EC 41 00 on the port path: EC sends nothing, 41 goes as ED 11 ED 34 and
  // 00 as ED 10 ED 30 (both in the display stream).
  EXPECT_EQ(EncodeTunnelled(0x41, TunnelStream::kDisplay),
            (std::array<uint8_t, 4>{0xED, 0x11, 0xED, 0x34}));
  EXPECT_EQ(EncodeTunnelled(0x00, TunnelStream::kDisplay),
            (std::array<uint8_t, 4>{0xED, 0x10, 0xED, 0x30}));
  EXPECT_EQ(EncodeTunnelled(0x00, TunnelStream::kCommand),
            (std::array<uint8_t, 4>{0xED, 0x10, 0xED, 0x20}));
}

TEST(IndicatorTunnel, ReassemblesBytesAndKeepsOnlyOneNibble) {
  IndicatorTunnel tunnel;
  TunnelByte out{};
  using O = IndicatorTunnel::Outcome;
  EXPECT_EQ(tunnel.Take(0x11, &out), O::kLowNibble);
  EXPECT_EQ(tunnel.Take(0x34, &out), O::kByte);
  EXPECT_EQ(out.value, 0x41);
  EXPECT_EQ(out.stream, TunnelStream::kDisplay);

  EXPECT_EQ(tunnel.Take(0x2F, &out), O::kDropped);  // no low nibble before
  EXPECT_EQ(tunnel.Take(0x13, &out), O::kLowNibble);
  EXPECT_EQ(tunnel.Take(0x1F, &out), O::kLowNibble);  // replaces the 3
  EXPECT_EQ(tunnel.Take(0x20, &out), O::kByte);
  EXPECT_EQ(out.value, 0x0F);
  EXPECT_EQ(out.stream, TunnelStream::kCommand);

  EXPECT_EQ(tunnel.Take(0x15, &out), O::kLowNibble);
  EXPECT_EQ(tunnel.Take(0x02, &out), O::kIndicators);  // real LEDs
  EXPECT_EQ(tunnel.Take(0x20, &out), O::kDropped);     // nibble gone
}

}  // namespace
}  // namespace vkbd
