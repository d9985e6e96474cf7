// The process-wide keyboard of the host layer: the WH_KEYBOARD hook chain,
// the input queue that feeds it, the key state (GetKeyState), and where
// keystrokes no hook swallowed go.
//
// Input: every input source turns its keys into a PC scancode set 1 byte
// stream and hands it to InjectScancodes. The virtual keyboard does so
// directly, the PS/2 port's raw device from its reader thread
// (serio_raw_link.h); the native keystroke source (keystroke_source.h)
// translates its input device's key codes to set 1 and hands each
// keystroke in with InjectPassedOnKeystroke, so nothing behind this point
// depends on where keys come from. The stream is
// decoded with its E0/E1 prefix state kept between calls; each keystroke gets
// its Windows flags word at that moment (repeat count 1 in bits 0-15,
// scancode 16-23, extended 24, Alt held 29, key was down before 30, release
// 31) and goes into one bounded queue for the whole process
// (kMaxQueuedKeystrokes). Everything a call decodes is queued before the
// call returns, so a wait that begins afterwards finds it.
//
// Delivery: a thread that pumps its message queue (msgloop.h) takes the
// oldest keystroke, updates the key state, and calls the hooks with
// (kHcAction, virtual key, flags word), newest hook first. A hook returns
// non-zero to swallow the keystroke, or passes it down the chain with
// CallNextKeyboardHook. A keystroke no hook swallowed comes out of the pump
// as a key message and, when dispatched, goes to the key sink; one that came
// with a KeyPassOn goes back to its source instead (the system's own input,
// where the desktop and the program receive it as any key), in the order
// the keystrokes were queued.
//
// Hooks and the native source: under the native back end, installing the
// first hook starts the native keystroke source and removing the last one
// stops it (keystroke_source.h), as a Windows keyboard hook makes the system
// route the keyboard through it.
//
// Key state, as GetKeyState saw it: updated for every keystroke as it is
// taken from the queue, swallowed or not (the key did move), before the
// hooks run.
//
// Thread: every function may be called from any thread. Hooks and the sink
// run on the pumping thread with no lock held, so they may pump, inject,
// install or remove hooks (a hook removed while it runs still finishes).
#ifndef QDV_PLATFORM_KEYBOARD_H_
#define QDV_PLATFORM_KEYBOARD_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/calling_convention.h"
#include "platform/msgloop.h"

namespace platform {

// Hook codes as Windows passes them.
constexpr int kHcAction = 0;

// Bits of the keystroke flags word.
constexpr uint32_t kFlagRepeatMask = 0x0000FFFF;
constexpr uint32_t kFlagScancodeMask = 0x00FF0000;
constexpr uint32_t kFlagExtended = 1u << 24;
constexpr uint32_t kFlagAltContext = 1u << 29;
constexpr uint32_t kFlagPreviousDown = 1u << 30;
constexpr uint32_t kFlagRelease = 1u << 31;

// Keystrokes waiting beyond this are dropped (InjectScancodes says so); the
// decoder still follows every byte, so the stream stays in step.
constexpr size_t kMaxQueuedKeystrokes = 4096;

// (code, virtual key, flags word) -> non-zero to swallow.
using KeyboardHookProc = intptr_t(QDV_STDCALL*)(int code, uintptr_t wparam,
                                                intptr_t lparam);
using HookHandle = uintptr_t;  // 0 = none

// Installs |proc| at the head of the chain; returns its handle (never 0), or
// 0 for a null proc.
QDV_EXPORT HookHandle SetKeyboardHook(KeyboardHookProc proc);

// Removes the hook; false when |hook| is not installed.
QDV_EXPORT bool UnhookKeyboardHook(HookHandle hook);

// Calls the hook installed just before |hook| (the next older one) and
// returns its result; 0 when |hook| is the oldest. A hook passes its own
// handle.
QDV_EXPORT intptr_t CallNextKeyboardHook(HookHandle hook, int code,
                                         uintptr_t wparam, intptr_t lparam);

// Decodes |count| set-1 bytes and queues the keystrokes. 0x00 and 0xFF
// (keyboard error codes) and the fake Shift codes E0 2A / E0 36 (and their
// breaks) make no keystroke; E1 1D 45 / E1 9D C5 is Pause. Returns false when
// the queue was full and keystrokes were dropped.
QDV_EXPORT bool InjectScancodes(const uint8_t* bytes, size_t count);

// A keystroke source that takes back what no hook swallowed.
class KeyPassOn {
 public:
  virtual ~KeyPassOn() = default;
  // Called on the pumping thread with the source's own code of the key and
  // its value (0 release, 1 press, 2 repeat), in queue order.
  virtual void PassOn(uint16_t key_code, int32_t value) = 0;
};

// InjectScancodes for one key event of a source that takes back what no hook
// swallowed: `bytes` are its set-1 bytes; the keystroke they make carries
// `key_code`, `value` and `pass_on` (held until the keystroke is delivered
// or dropped). False when the bytes made no keystroke or the queue was
// full: nothing is queued then, and the caller passes the key on itself.
QDV_EXPORT bool InjectPassedOnKeystroke(const uint8_t* bytes, size_t count,
                                        uint16_t key_code, int32_t value,
                                        std::shared_ptr<KeyPassOn> pass_on);

// Keystrokes waiting in the queue.
QDV_EXPORT size_t QueuedKeystrokes();

// Drops the queued keystrokes and the decoder's prefix state (a test or a
// program starting over after a disconnect).
QDV_EXPORT void ResetKeyboardInput();

// Where undelivered keystrokes go: called by DispatchQueueMessage on the
// pumping thread with the message (kWmKeyDown ...), virtual key and flags.
using KeySinkProc = void(QDV_STDCALL*)(void* context, uint32_t message,
                                       uint8_t vk, uint32_t flags);
// nullptr drops them. Replaces any earlier sink.
QDV_EXPORT void SetKeySink(KeySinkProc proc, void* context);

// GetKeyState: bit 0x80 (and the sign, as on Windows) = down; bit 0x01 =
// toggled (meaningful for Caps, Num and Scroll Lock). Left/right Shift, Ctrl
// and Alt have their own keys (kVkLShift ...); the generic ones are down
// while either side is.
QDV_EXPORT int16_t GetKeyState(uint8_t vk);
// GetKeyboardState / SetKeyboardState: the 256 bytes 0x80 down, 0x01
// toggled.
QDV_EXPORT void GetKeyboardState(uint8_t state[256]);
QDV_EXPORT void SetKeyboardState(const uint8_t state[256]);

// The character the US layout types for a key message under the current key
// state: 0 for a release, with Ctrl or Alt held, or for a key that types
// nothing.
QDV_EXPORT char UsCharacterOf(uint8_t vk, uint32_t flags);

}  // namespace platform

#endif  // QDV_PLATFORM_KEYBOARD_H_
