#include "qdvfunc/service_lifecycle.h"

#include "platform/scancode_keys.h"
#include "qdvfunc/keyboard_hook.h"

namespace qdvfunc {
namespace {

constexpr int16_t kPressed = 0x80;
constexpr int16_t kToggled = 0x01;

struct Lifecycle {
  platform::HookHandle hook = 0;
  bool opened = false;

  // The library is going away: nothing of it may stay in the hook chain or
  // the timer queue.
  ~Lifecycle() {
    Capture().StopCaptureTimer();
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
  Translator().LoadKeyboardState(SystemKeyboardState());
  if (lifecycle.hook == 0) {
    lifecycle.hook = platform::SetKeyboardHook(&HookProcedure);
    if (lifecycle.hook == 0) return 1;
  }
  lifecycle.opened = true;
  return 0;
}

uint8_t CloseService() {
  Capture().StopCaptureTimer();
  lifecycle.opened = false;
  if (lifecycle.hook == 0) return 1;
  const bool removed = platform::UnhookKeyboardHook(lifecycle.hook);
  lifecycle.hook = 0;
  return removed ? 0 : 1;
}

bool IsOpened() { return lifecycle.opened; }

platform::HookHandle InstalledHook() { return lifecycle.hook; }

}  // namespace qdvfunc
