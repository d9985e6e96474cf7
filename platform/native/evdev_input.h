// The real ends of the native keystroke source (keystroke_source.h): the POS
// keyboard's evdev device and a uinput keyboard for the keys passed on.
//
// Configured in qdv.ini:
//   [input]
//   device=/dev/input/by-path/platform-i8042-serio-0-event-kbd
//                        the keyboard's input device, or else
//   name=AT Translated Set 2 keyboard
//                        the kernel's name of it (the default: the keyboard
//                        on the PC's PS/2 port), looked for among
//                        /dev/input/event*
//
// Reading an input device and making a uinput device need root, or the
// rights the package's udev rule gives the group qdv. Every failure says
// what is missing in words: the device, its module, the rights.
//
// Thread: the functions keep no state; any thread.
#ifndef QDV_PLATFORM_NATIVE_EVDEV_INPUT_H_
#define QDV_PLATFORM_NATIVE_EVDEV_INPUT_H_

#include <stdint.h>

#include <span>
#include <string>

#include "platform/native/keystroke_source.h"
#include "platform/settings.h"

namespace platform {

inline constexpr char kInputFolder[] = "/dev/input";
inline constexpr char kUinputDevice[] = "/dev/uinput";
inline constexpr char kDefaultKeyboardName[] = "AT Translated Set 2 keyboard";

struct InputDeviceFound {
  std::string path;
  std::string name;
  bool at_scancodes = false;  // a translated AT keyboard: MSC_SCAN is set 1
};

// Finds the keyboard's input device by the settings and checks that it can
// be opened for reading and writing. False with `error` saying why not.
bool FindInputDevice(const Settings& settings,
                                InputDeviceFound* found, std::string* error);

// Whether a uinput device can be made here (opens /dev/uinput and closes it
// again). False with `error` saying why not.
bool UinputUsable(std::string* error);

// Opens the device of the settings and makes the uinput keyboard its keys
// are passed on to, with the same keys and lock lights. False with `error`
// set; nothing is left open then.
bool OpenInputEnds(const Settings& settings, InputEnds* ends,
                              std::string* error);

// A uinput keyboard named `name` with the keys whose bits are set in `keys`
// (EVIOCGBIT's layout: bit c % 8 of byte c / 8 for the key code c) and the
// three lock lights: its descriptor (non-blocking; UI_DEV_DESTROY before
// closing it takes the device away at once), or -1 with `error` set.
int MakeUinputKeyboard(std::span<const uint8_t> keys, const std::string& name,
                       std::string* error);

// EVIOCGRAB: 0, or the errno of the refusal.
int GrabEvdevDevice(int fd, bool take);

}  // namespace platform

#endif  // QDV_PLATFORM_NATIVE_EVDEV_INPUT_H_
