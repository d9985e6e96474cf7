// The tables between PC scancode set 1, Windows virtual-key codes and the
// characters of the US layout, for the host layer's keyboard (keyboard.h).
//
// A keystroke reaches the hooks as a virtual-key code plus a flags word; the
// code is found here from the scancode as the Windows US keyboard driver maps
// it, so hook procedures written against Windows see the same values. The
// character helper gives what a US layout types for a key, for a GUI's text
// field; it knows nothing about dead keys or national layouts (those belong
// to the device service library's translator).
//
// Pure functions over constant tables: any thread, no state.
#ifndef QDV_PLATFORM_SCANCODE_KEYS_H_
#define QDV_PLATFORM_SCANCODE_KEYS_H_

#include <cstdint>

#include "common/calling_convention.h"

namespace platform {

// Virtual-key codes the host layer itself needs (Windows values).
enum VirtualKey : uint8_t {
  kVkCancel = 0x03,
  kVkBack = 0x08,
  kVkTab = 0x09,
  kVkClear = 0x0C,
  kVkReturn = 0x0D,
  kVkShift = 0x10,
  kVkControl = 0x11,
  kVkMenu = 0x12,  // Alt
  kVkPause = 0x13,
  kVkCapital = 0x14,  // Caps Lock
  kVkEscape = 0x1B,
  kVkSpace = 0x20,
  kVkPrior = 0x21,
  kVkNext = 0x22,
  kVkEnd = 0x23,
  kVkHome = 0x24,
  kVkLeft = 0x25,
  kVkUp = 0x26,
  kVkRight = 0x27,
  kVkDown = 0x28,
  kVkInsert = 0x2D,
  kVkDelete = 0x2E,
  kVkNumpad0 = 0x60,
  kVkDecimal = 0x6E,
  kVkF1 = 0x70,
  kVkF10 = 0x79,
  kVkNumLock = 0x90,
  kVkScroll = 0x91,
  kVkLShift = 0xA0,
  kVkRShift = 0xA1,
  kVkLControl = 0xA2,
  kVkRControl = 0xA3,
  kVkLMenu = 0xA4,
  kVkRMenu = 0xA5,
};

// The virtual key of a set-1 make code (0x00-0x7F; a break code's bit 7 is
// ignored). |extended|: the code came after an E0 prefix. |num_lock|: Num
// Lock is on, which turns the keypad's navigation keys into digits (without
// E0 only). Returns 0 for a code no key of a US keyboard sends.
QDV_EXPORT uint8_t VirtualKeyOfScancode(uint8_t scancode, bool extended,
                                        bool num_lock);

// The character a US layout types for |vk| with the given modifiers: letters
// follow Shift XOR Caps Lock, the other keys Shift alone; the keypad gives
// digits and operators; Backspace, Tab, Enter and Escape give '\b', '\t',
// '\r' and 0x1B. Returns 0 for keys that type nothing.
QDV_EXPORT char UsCharacter(uint8_t vk, bool shift, bool caps_lock);

}  // namespace platform

#endif  // QDV_PLATFORM_SCANCODE_KEYS_H_
