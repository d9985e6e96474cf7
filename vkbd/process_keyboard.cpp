#include "vkbd/process_keyboard.h"

#include <mutex>
#include <utility>

#include "platform/export_guard.h"
#include "platform/virtual/virtual_hardware.h"
#include "vkbd/attachments.h"
#include "vkbd/control_channel.h"
#include "vkbd/shared_state.h"
#include "vkbd/virtual_keyboard.h"
#include "vkbd/vkbd_config.h"

namespace vkbd {
namespace {

// Lives as long as the library: the default keyboard's objects stay
// registered with the host layer, which keeps this library loaded for them.
struct Remembered {
  std::mutex mutex;
  std::shared_ptr<VirtualKeyboard> keyboard;
  // The default, once built: attached for the rest of the process.
  AttachedHardware default_hardware;
  bool default_built = false;
};

Remembered& TheRemembered() {
  static Remembered remembered;
  return remembered;
}

// Null when the state file is refused (SharedState::Open said why): a
// keyboard that forgot what it was given would pass for the kept one.
std::shared_ptr<VirtualKeyboard> BuildDefault(const VkbdConfig& settings) {
  std::shared_ptr<SharedState> kept = SharedState::Open(settings.state_path);
  if (!kept) return nullptr;
  return std::make_shared<VirtualKeyboard>(
      VirtualKeyboardConfig::From(settings, std::move(kept)));
}

}  // namespace

std::shared_ptr<VirtualKeyboard> ProcessKeyboard() {
  Remembered& r = TheRemembered();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.keyboard;
}

std::shared_ptr<VirtualKeyboard> ProcessKeyboardOrDefault() {
  platform::AttachDefaultVirtualKeyboard();
  return ProcessKeyboard();
}

void RememberProcessKeyboard(std::shared_ptr<VirtualKeyboard> keyboard) {
  Remembered& r = TheRemembered();
  std::shared_ptr<VirtualKeyboard> released;  // destroyed after the lock
  std::lock_guard<std::mutex> lock(r.mutex);
  released = std::exchange(r.keyboard, std::move(keyboard));
}

void ForgetProcessKeyboard(const VirtualKeyboard* keyboard) {
  Remembered& r = TheRemembered();
  std::shared_ptr<VirtualKeyboard> released;
  std::lock_guard<std::mutex> lock(r.mutex);
  if (r.keyboard.get() == keyboard) released = std::move(r.keyboard);
}

}  // namespace vkbd

extern "C" {

QDV_EXPORT int32_t QDV_STDCALL qdv_vkbd_attach_process_keyboard(void) {
  return platform::CallGuarded<int32_t>(0, [] {
    vkbd::Remembered& r = vkbd::TheRemembered();
    {
      std::lock_guard<std::mutex> lock(r.mutex);
      if (r.keyboard || r.default_built) return r.keyboard ? 1 : 0;
      r.default_built = true;
    }
    // Built and attached without the lock: Attach remembers the keyboard.
    const vkbd::VkbdConfig settings = vkbd::LoadVkbdConfig();
    std::shared_ptr<vkbd::VirtualKeyboard> keyboard =
        vkbd::BuildDefault(settings);
    if (!keyboard) return 0;  // the hardware stays missing
    vkbd::AttachedHardware attached = vkbd::Attach(keyboard);
    {
      std::lock_guard<std::mutex> lock(r.mutex);
      r.default_hardware = std::move(attached);
    }
    vkbd::StartControlChannel(keyboard, settings);
    return 1;
  });
}

}  // extern "C"
