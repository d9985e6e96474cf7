// Linux input key codes (KEY_* of linux/input-event-codes.h) as PC
// scancode set 1: what the native keystroke source feeds the host layer's
// keyboard input, so hooks see the keys as they saw them on Windows.
//
// The table follows the kernel's own mapping of a PC keyboard (atkbd
// behind a translating controller): the codes 1-83 are the set-1 make codes
// themselves; the cursor block, the right-hand modifiers, the keypad's
// Enter and slash and the system and media keys are E0-prefixed; F13-F24
// and the keys of Japanese and Brazilian keyboards have make codes above
// 0x58. KEY_PROG3 and KEY_PROG4 stand for 0x62 and 0x63, the frame keys of
// track 1 and 2 that no PC key uses (the package's hwdb entry gives the
// POS keyboard's frame keys these codes, and 0x64-0x67 F13-F16).
//
// Pure functions over constant data; any thread.
#ifndef QDV_PLATFORM_NATIVE_EVDEV_KEYS_H_
#define QDV_PLATFORM_NATIVE_EVDEV_KEYS_H_

#include <stddef.h>
#include <stdint.h>


namespace platform {

// The longest keystroke in set 1: the Pause key's E1 1D 45.
inline constexpr size_t kMaxSet1KeystrokeBytes = 3;

// The set-1 bytes of one key event of `code` (`value`: 0 release, 1 press,
// 2 repeat) into `bytes`: their count, 0 for a code without a set-1 key.
// The Pause key has no release of its own: its press sends the make and
// break codes' E1 sequence, its release E1 9D C5.
size_t Set1OfEvdevKey(uint16_t code, int32_t value,
                                 uint8_t bytes[kMaxSet1KeystrokeBytes]);

// The set-1 bytes of a key the kernel reported by its AT scancode (the
// MSC_SCAN of a translated AT keyboard: the make code, plus 0x80 for an
// E0-prefixed key); 0 when `scan` is no such code.
size_t Set1OfAtScancode(uint32_t scan, int32_t value,
                                   uint8_t bytes[kMaxSet1KeystrokeBytes]);

}  // namespace platform

#endif  // QDV_PLATFORM_NATIVE_EVDEV_KEYS_H_
