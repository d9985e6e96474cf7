#include "qdvfunc/service_lifecycle.h"

#include <limits.h>

#include "platform/hardware.h"
#include "platform/scancode_keys.h"
#include "qdvfunc/keyboard_hook.h"

namespace qdvfunc {
namespace {

constexpr int16_t kPressed = 0x80;
constexpr int16_t kToggled = 0x01;

struct Lifecycle {
  platform::HookHandle hook = 0;
  // Opens not yet closed; the hook is installed while this is above 0.
  int opens = 0;
  // The outermost opener's language and capture callback, kept while an
  // inner open runs.
  uint8_t outer_language = 0;
  QdvCallback outer_capture_callback = nullptr;

  // The library is going away: nothing of it may stay in the hook chain or
  // the timer queue.
  ~Lifecycle() {
    Capture().EndCapture();
    if (hook != 0) platform::UnhookKeyboardHook(hook);
  }
};

Lifecycle lifecycle;

KeyboardState SystemKeyboardState() {
  auto pressed = [](uint8_t vk) {
    return (platform::GetKeyState(vk) & kPressed) != 0;
  };
  auto toggled = [](uint8_t vk) {
    return (platform::GetKeyState(vk) & kToggled) != 0;
  };
  KeyboardState state;
  state.left_shift_down = pressed(platform::kVkLShift);
  state.left_ctrl_down = pressed(platform::kVkLControl);
  state.alt_down = pressed(platform::kVkMenu);
  state.scroll_lock_on = toggled(platform::kVkScroll);
  state.num_lock_on = toggled(platform::kVkNumLock);
  state.caps_lock_on = toggled(platform::kVkCapital);
  return state;
}

}  // namespace

uint8_t OpenService() {
  if (lifecycle.opens == INT_MAX) return 1;  // a count that cannot grow
  Translator().LoadKeyboardState(SystemKeyboardState());
  if (lifecycle.opens == 0) {
    // A program that opens the library and waits for its callbacks has its
    // keyboard from now on, as a real keyboard is there from the start.
    platform::TheHardware().AttachKeyboard();
    lifecycle.hook = platform::SetKeyboardHook(&HookProcedure);
    if (lifecycle.hook == 0) return 1;
  } else if (lifecycle.opens == 1) {
    lifecycle.outer_language = Translator().language();
    lifecycle.outer_capture_callback = Capture().CaptureCallback();
  }
  ++lifecycle.opens;
  return 0;
}

uint8_t CloseService() {
  Capture().EndCapture();
  if (lifecycle.opens == 0) return 1;
  --lifecycle.opens;
  if (lifecycle.opens == 1) {
    Translator().SetLanguage(lifecycle.outer_language);
    Capture().SetCaptureCallback(lifecycle.outer_capture_callback);
  }
  if (lifecycle.opens > 0) return 0;  // an outer opener keeps the hook
  const bool removed = platform::UnhookKeyboardHook(lifecycle.hook);
  lifecycle.hook = 0;
  return removed ? 0 : 1;
}

bool IsOpened() { return lifecycle.opens > 0; }

platform::HookHandle InstalledHook() { return lifecycle.hook; }

}  // namespace qdvfunc
