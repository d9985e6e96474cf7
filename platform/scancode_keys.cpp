#include "platform/scancode_keys.h"

#include <array>

namespace platform {
namespace {

// Set-1 make code -> virtual key without prefix, as the US driver maps it.
// The keypad's navigation keys appear as such; Num Lock turns them into
// digits (kNumLockKeypad). 0x62-0x67 (the keyboard's data frame keys) are
// F13-F16 territory on Windows and keep those codes.
constexpr std::array<uint8_t, 128> kPlainKeys = {
    0x00, 0x1B, '1',  '2',  '3',  '4',  '5',  '6',   // 00-07
    '7',  '8',  '9',  '0',  0xBD, 0xBB, 0x08, 0x09,  // 08-0F
    'Q',  'W',  'E',  'R',  'T',  'Y',  'U',  'I',   // 10-17
    'O',  'P',  0xDB, 0xDD, 0x0D, 0x11, 'A',  'S',   // 18-1F
    'D',  'F',  'G',  'H',  'J',  'K',  'L',  0xBA,  // 20-27
    0xDE, 0xC0, 0x10, 0xDC, 'Z',  'X',  'C',  'V',   // 28-2F
    'B',  'N',  'M',  0xBC, 0xBE, 0xBF, 0x10, 0x6A,  // 30-37
    0x12, 0x20, 0x14, 0x70, 0x71, 0x72, 0x73, 0x74,  // 38-3F
    0x75, 0x76, 0x77, 0x78, 0x79, 0x90, 0x91, 0x24,  // 40-47
    0x26, 0x21, 0x6D, 0x25, 0x0C, 0x27, 0x6B, 0x23,  // 48-4F
    0x28, 0x22, 0x2D, 0x2E, 0x2C, 0x00, 0xE2, 0x7A,  // 50-57
    0x7B, 0x0C, 0xEE, 0xF1, 0xEA, 0xF9, 0xF5, 0xF3,  // 58-5F
    0x00, 0x00, 0xFB, 0x2F, 0x7C, 0x7D, 0x7E, 0x7F,  // 60-67
    0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0xED,  // 68-6F
    0x00, 0xE9, 0x00, 0xC1, 0x00, 0x00, 0x87, 0x00,  // 70-77
    0x00, 0x00, 0x00, 0xEB, 0x09, 0x00, 0xC2, 0xEC,  // 78-7F
};
static_assert(kPlainKeys.size() == 128);

// Set-1 make code -> virtual key after an E0 prefix; 0 = no such key.
struct ExtendedKey {
  uint8_t scancode;
  uint8_t vk;
};
constexpr std::array<ExtendedKey, 28> kExtendedKeys = {{
    {0x10, 0xB1}, {0x19, 0xB0}, {0x1C, 0x0D}, {0x1D, 0x11},  // media, KP Enter, RCtrl
    {0x20, 0xAD}, {0x22, 0xB3}, {0x24, 0xB2}, {0x2E, 0xAE},  // media
    {0x30, 0xAF}, {0x32, 0xAC}, {0x35, 0x6F}, {0x37, 0x2C},  // KP /, Print Screen
    {0x38, 0x12}, {0x46, 0x03}, {0x47, 0x24}, {0x48, 0x26},  // RAlt, Break, Home, Up
    {0x49, 0x21}, {0x4B, 0x25}, {0x4D, 0x27}, {0x4F, 0x23},  // PgUp, Left, Right, End
    {0x50, 0x28}, {0x51, 0x22}, {0x52, 0x2D}, {0x53, 0x2E},  // Down, PgDn, Ins, Del
    {0x5B, 0x5B}, {0x5C, 0x5C}, {0x5D, 0x5D}, {0x5F, 0x5F},  // Win, Win, Apps, Sleep
}};
// A short list would be padded with zeros: the last row must be real.
static_assert(kExtendedKeys.back().vk != 0);

// Keypad keys that type digits while Num Lock is on: scancode -> digit key.
struct NumLockKey {
  uint8_t scancode;
  uint8_t vk;
};
constexpr std::array<NumLockKey, 11> kNumLockKeypad = {{
    {0x47, 0x67}, {0x48, 0x68}, {0x49, 0x69}, {0x4B, 0x64},
    {0x4C, 0x65}, {0x4D, 0x66}, {0x4F, 0x61}, {0x50, 0x62},
    {0x51, 0x63}, {0x52, 0x60}, {0x53, kVkDecimal},
}};
static_assert(kNumLockKeypad.back().vk != 0);

// What the US layout types: virtual key, plain, with Shift. Letters are
// listed in lower case; Caps Lock applies to them only.
struct UsKey {
  uint8_t vk;
  char plain;
  char shifted;
};
constexpr std::array<UsKey, 32> kUsKeys = {{
    {'1', '1', '!'},  {'2', '2', '@'},  {'3', '3', '#'},  {'4', '4', '$'},
    {'5', '5', '%'},  {'6', '6', '^'},  {'7', '7', '&'},  {'8', '8', '*'},
    {'9', '9', '('},  {'0', '0', ')'},  {0xBD, '-', '_'}, {0xBB, '=', '+'},
    {0xDB, '[', '{'}, {0xDD, ']', '}'}, {0xBA, ';', ':'}, {0xDE, '\'', '"'},
    {0xC0, '`', '~'}, {0xDC, '\\', '|'}, {0xBC, ',', '<'}, {0xBE, '.', '>'},
    {0xBF, '/', '?'}, {0xE2, '\\', '|'}, {0x20, ' ', ' '}, {0x08, '\b', '\b'},
    {0x09, '\t', '\t'}, {0x0D, '\r', '\r'}, {0x1B, 0x1B, 0x1B},
    {0x6A, '*', '*'}, {0x6B, '+', '+'}, {0x6D, '-', '-'}, {0x6E, '.', '.'},
    {0x6F, '/', '/'},
}};
static_assert(kUsKeys.back().vk != 0);

}  // namespace

uint8_t VirtualKeyOfScancode(uint8_t scancode, bool extended, bool num_lock) {
  scancode &= 0x7F;
  if (extended) {
    for (const ExtendedKey& key : kExtendedKeys) {
      if (key.scancode == scancode) return key.vk;
    }
    return 0;
  }
  if (num_lock) {
    for (const NumLockKey& key : kNumLockKeypad) {
      if (key.scancode == scancode) return key.vk;
    }
  }
  return kPlainKeys[scancode];
}

char UsCharacter(uint8_t vk, bool shift, bool caps_lock) {
  if (vk >= 'A' && vk <= 'Z') {
    return static_cast<char>(shift != caps_lock ? vk : vk - 'A' + 'a');
  }
  if (vk >= kVkNumpad0 && vk <= kVkNumpad0 + 9) {
    return static_cast<char>('0' + (vk - kVkNumpad0));
  }
  for (const UsKey& key : kUsKeys) {
    if (key.vk == vk) return shift ? key.shifted : key.plain;
  }
  return 0;
}

}  // namespace platform
