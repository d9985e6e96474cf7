#include "platform/native/evdev_keys.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <map>
#include <vector>

namespace platform {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Of(uint16_t code, int32_t value) {
  uint8_t bytes[kMaxSet1KeystrokeBytes];
  const size_t n = Set1OfEvdevKey(code, value, bytes);
  return Bytes(bytes, bytes + n);
}

struct Case {
  const char* key;
  uint16_t code;
  int32_t value;
  Bytes set1;
};

TEST(EvdevKeysTest, KeysAsSetOne) {
  const Case cases[] = {
      {"A pressed", KEY_A, 1, {0x1E}},
      {"A repeated", KEY_A, 2, {0x1E}},
      {"A released", KEY_A, 0, {0x9E}},
      {"keypad dot", KEY_KPDOT, 1, {0x53}},
      {"F12", KEY_F12, 1, {0x58}},
      {"right Ctrl", KEY_RIGHTCTRL, 1, {0xE0, 0x1D}},
      {"Delete released", KEY_DELETE, 0, {0xE0, 0xD3}},
      {"keypad Enter", KEY_KPENTER, 1, {0xE0, 0x1C}},
      {"left Windows key", KEY_LEFTMETA, 1, {0xE0, 0x5B}},
      {"Pause pressed", KEY_PAUSE, 1, {0xE1, 0x1D, 0x45}},
      {"Pause released", KEY_PAUSE, 0, {0xE1, 0x9D, 0xC5}},
      {"F14, the barcode's frame key", KEY_F14, 1, {0x65}},
      {"PROG3, track 1's frame key", KEY_PROG3, 1, {0x62}},
      {"PROG4, track 2's frame key", KEY_PROG4, 0, {0xE3}},
      {"F24", KEY_F24, 1, {0x76}},
      {"a key without a scancode", KEY_MACRO1, 1, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Of(c.code, c.value), c.set1) << c.key;
}

// No two keys send the same scancode: what a hook sees names one key.
TEST(EvdevKeysTest, EveryScancodeNamesOneKey) {
  std::map<Bytes, int> owner;
  for (int code = 0; code <= KEY_MAX; ++code) {
    const Bytes press = Of(static_cast<uint16_t>(code), 1);
    if (press.empty()) continue;
    const auto [it, fresh] = owner.emplace(press, code);
    EXPECT_TRUE(fresh) << "key " << code << " and key " << it->second;
  }
  EXPECT_GT(owner.size(), 120u);
}

TEST(EvdevKeysTest, AtScancodesAsSetOne) {
  uint8_t bytes[kMaxSet1KeystrokeBytes];
  ASSERT_EQ(Set1OfAtScancode(0x65, 0, bytes), 1u);
  EXPECT_EQ(bytes[0], 0xE5);
  ASSERT_EQ(Set1OfAtScancode(0xC8, 1, bytes), 2u);
  EXPECT_EQ(bytes[0], 0xE0);
  EXPECT_EQ(bytes[1], 0x48);
  EXPECT_EQ(Set1OfAtScancode(0x70004, 1, bytes), 0u) << "a USB usage";
  EXPECT_EQ(Set1OfAtScancode(0x80, 1, bytes), 0u);
}

}  // namespace
}  // namespace platform
