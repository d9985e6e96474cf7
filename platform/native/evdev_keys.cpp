#include "platform/native/evdev_keys.h"

#include <linux/input-event-codes.h>

#include <iterator>

namespace platform {
namespace {

constexpr uint8_t kExtendedPrefix = 0xE0;
constexpr uint8_t kBreakBit = 0x80;

// A run of consecutive key codes with consecutive make codes.
struct KeyRun {
  uint16_t first_code;
  uint16_t last_code;
  uint8_t first_make;
  bool extended;
};

constexpr KeyRun kKeyRuns[] = {
    {KEY_ESC, KEY_KPDOT, 0x01, false},  // Esc ... keypad '.': 01-53
    {KEY_102ND, KEY_F12, 0x56, false},  // 102nd key, F11, F12: 56-58
    {KEY_RO, KEY_RO, 0x73, false},
    {KEY_HENKAN, KEY_HENKAN, 0x79, false},
    {KEY_KATAKANAHIRAGANA, KEY_KATAKANAHIRAGANA, 0x70, false},
    {KEY_MUHENKAN, KEY_MUHENKAN, 0x7B, false},
    {KEY_KPENTER, KEY_KPENTER, 0x1C, true},
    {KEY_RIGHTCTRL, KEY_RIGHTCTRL, 0x1D, true},
    {KEY_KPSLASH, KEY_KPSLASH, 0x35, true},
    {KEY_SYSRQ, KEY_SYSRQ, 0x37, true},
    {KEY_RIGHTALT, KEY_RIGHTALT, 0x38, true},
    {KEY_HOME, KEY_PAGEUP, 0x47, true},  // Home, Up, PgUp: E0 47-49
    {KEY_LEFT, KEY_LEFT, 0x4B, true},
    {KEY_RIGHT, KEY_RIGHT, 0x4D, true},
    {KEY_END, KEY_DELETE, 0x4F, true},  // End, Down, PgDn, Ins, Del: E0 4F-53
    {KEY_MUTE, KEY_MUTE, 0x20, true},
    {KEY_VOLUMEDOWN, KEY_VOLUMEDOWN, 0x2E, true},
    {KEY_VOLUMEUP, KEY_VOLUMEUP, 0x30, true},
    {KEY_POWER, KEY_POWER, 0x5E, true},
    {KEY_KPEQUAL, KEY_KPEQUAL, 0x59, false},
    {KEY_KPCOMMA, KEY_KPCOMMA, 0x7E, false},
    {KEY_YEN, KEY_YEN, 0x7D, false},
    {KEY_LEFTMETA, KEY_COMPOSE, 0x5B, true},  // the Windows and menu keys
    {KEY_STOP, KEY_STOP, 0x68, true},
    {KEY_CALC, KEY_CALC, 0x21, true},
    {KEY_SLEEP, KEY_SLEEP, 0x5F, true},
    {KEY_WAKEUP, KEY_WAKEUP, 0x63, true},
    {KEY_MAIL, KEY_MAIL, 0x6C, true},
    {KEY_BOOKMARKS, KEY_BOOKMARKS, 0x66, true},
    {KEY_COMPUTER, KEY_COMPUTER, 0x6B, true},
    {KEY_BACK, KEY_BACK, 0x6A, true},
    {KEY_FORWARD, KEY_FORWARD, 0x69, true},
    {KEY_NEXTSONG, KEY_NEXTSONG, 0x19, true},
    {KEY_PLAYPAUSE, KEY_PLAYPAUSE, 0x22, true},
    {KEY_PREVIOUSSONG, KEY_PREVIOUSSONG, 0x10, true},
    {KEY_STOPCD, KEY_STOPCD, 0x24, true},
    {KEY_HOMEPAGE, KEY_HOMEPAGE, 0x32, true},
    {KEY_REFRESH, KEY_REFRESH, 0x67, true},
    {KEY_F13, KEY_F23, 0x64, false},  // F13 ... F23: 64-6E
    {KEY_F24, KEY_F24, 0x76, false},
    {KEY_PROG3, KEY_PROG4, 0x62, false},  // the frame keys 62 and 63
    {KEY_SEARCH, KEY_SEARCH, 0x65, true},
    {KEY_MEDIA, KEY_MEDIA, 0x6D, true},
};
static_assert(std::size(kKeyRuns) == 43);

// Pause: E1 1D 45 on the press, E1 9D C5 on the release.
constexpr uint8_t kPausePress[] = {0xE1, 0x1D, 0x45};
constexpr uint8_t kPauseRelease[] = {0xE1, 0x9D, 0xC5};
static_assert(std::size(kPausePress) == kMaxSet1KeystrokeBytes);

size_t Write(uint8_t make, bool extended, int32_t value,
             uint8_t bytes[kMaxSet1KeystrokeBytes]) {
  size_t n = 0;
  if (extended) bytes[n++] = kExtendedPrefix;
  bytes[n++] = static_cast<uint8_t>(value == 0 ? make | kBreakBit : make);
  return n;
}

}  // namespace

size_t Set1OfEvdevKey(uint16_t code, int32_t value,
                      uint8_t bytes[kMaxSet1KeystrokeBytes]) {
  if (code == KEY_PAUSE) {
    const uint8_t* sequence = value == 0 ? kPauseRelease : kPausePress;
    for (size_t i = 0; i < kMaxSet1KeystrokeBytes; ++i) bytes[i] = sequence[i];
    return kMaxSet1KeystrokeBytes;
  }
  for (const KeyRun& run : kKeyRuns) {
    if (code < run.first_code || code > run.last_code) continue;
    return Write(static_cast<uint8_t>(run.first_make + (code - run.first_code)),
                 run.extended, value, bytes);
  }
  return 0;
}

size_t Set1OfAtScancode(uint32_t scan, int32_t value,
                        uint8_t bytes[kMaxSet1KeystrokeBytes]) {
  const uint8_t make = scan & 0x7F;
  if (scan > 0xFF || make == 0) return 0;
  return Write(make, (scan & 0x80) != 0, value, bytes);
}

}  // namespace platform
