// The native keystroke source: the POS keyboard's input device as the host
// layer's keyboard input, with what no hook swallowed handed back to the
// system. This is what a Windows keyboard hook did on the till: the device
// service library's hook sees every key first, swallows card, barcode and
// key-lock frames, and the desktop and the POS program still receive the
// other keys.
//
// How: the source takes the input device exclusively (EVIOCGRAB), so the
// desktop no longer reads it; a reader thread reads its struct input_event
// records, turns each key event into set-1 bytes (evdev_keys.h: by the
// kernel's AT scancode, MSC_SCAN, on a translated AT keyboard, else by the
// key code) and queues it with InjectPassedOnKeystroke. A keystroke no hook
// swallowed is written, when the program's pump delivers it, to the
// pass-on device (a uinput keyboard) as the same key event: the desktop
// gets it from there, in the order typed, repeats and releases included.
// Keys with no set-1 code, and keys the full input queue cannot take, are
// passed on at once. Lock-light events the desktop writes to the pass-on
// device go back to the keyboard.
//
// So keys reach the desktop only while the program pumps its messages (as
// keystrokes reached a Windows program's window only through its hook).
//
// Events lost: a program that falls behind (stopped, or busy for about ten
// keystrokes' time) overflows the device's buffer, and the kernel drops
// what it held and says so (SYN_DROPPED). The source then drops the
// report being read (up to the next SYN_REPORT), asks the device which
// keys are down (EVIOCGKEY) and releases, through the hooks and to the
// system, every key it had seen pressed that is up now, so no key (a Shift
// inside a card's data) stays down for the rest of the run; a key pressed
// meanwhile is not made up, its own events follow. A line of the log says
// that events were lost.
//
// The native back end starts the source when the hook chain gets its first
// hook and stops it with the last (native_hardware.h).
//
// One source per process. Thread: every function may be called from any
// thread.
#ifndef QDV_PLATFORM_NATIVE_KEYSTROKE_SOURCE_H_
#define QDV_PLATFORM_NATIVE_KEYSTROKE_SOURCE_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace platform {

// The descriptors a source works on. The source owns them once started (and
// when Start fails: they are closed then).
struct InputEnds {
  // Reads struct input_event records: the evdev device, or a stand-in.
  int events = -1;
  // Takes struct input_event records: a uinput device, or a recorder.
  int pass_on = -1;
  // The device's name and path, for messages.
  std::string name;
  // MSC_SCAN values are AT set-1 scancodes (a translated AT keyboard).
  bool at_scancodes = false;
  // EVIOCGRAB on `events`, taking (true) or releasing it: 0 or the errno of
  // a refusal. A stand-in answers as a device would.
  int (*grab)(int fd, bool take) = nullptr;
  // Called with `pass_on` before it is closed (UI_DEV_DESTROY); may be null.
  void (*destroy_pass_on)(int fd) = nullptr;
  // EVIOCGKEY on `events`: the keys down now, a bit for each key code, into
  // `bits` (`size` bytes); 0 or the errno of a failure. Null: the ioctl
  // itself. A stand-in answers as a device would.
  int (*keys_down)(int fd, uint8_t* bits, size_t size) = nullptr;
};

// Starts the source on `ends`, stopping one that runs. False with `error`
// set when the device cannot be taken ("... grab refused: another program
// holds the device").
bool StartKeystrokeSource(InputEnds ends, std::string* error);
// Stops the source: the device is released; keystrokes already queued are
// still passed on when delivered.
void StopKeystrokeSource();
bool KeystrokeSourceRunning();

}  // namespace platform

#endif  // QDV_PLATFORM_NATIVE_KEYSTROKE_SOURCE_H_
