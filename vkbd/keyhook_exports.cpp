// The five exports of libkeyhook-virtual.so (common/keyhook.h), over one
// KeyhookService and the process keyboard (process_keyboard.h): the keyboard
// a program or test attached, else the default the host layer attaches from
// the [vkbd] settings and the state file. So a keytable downloaded over USB
// is the one the PS/2 paths read, and, through the shared state file, the
// one every other process reads. Every InitKeyhook looks the keyboard up again, so a keyboard
// plugged in later is the one the next re-arm reaches.
//
// The section and the events are made when the library is loaded, since the
// USB transport opens the events (it does not create them) right after it
// loads the service and before it calls InitKeyhook.
//
// Nothing is thrown across an export (platform::CallGuarded): a failure is
// the function's failure result.
#include "common/keyhook.h"

#include <memory>
#include <mutex>
#include <span>

#include "platform/export_guard.h"
#include "vkbd/keyhook_service.h"
#include "vkbd/process_keyboard.h"
#include "vkbd/virtual_keyboard.h"

namespace {

// The process keyboard as the service sees it: a byte goes to the keyboard
// on its USB path, and what the keyboard sends back comes to the service.
class ProcessUsbKeyboard : public vkbd::UsbKeyboard {
 public:
  explicit ProcessUsbKeyboard(vkbd::HostLink* service) : service_(service) {}

  // Looks the process keyboard up; false when the process has none.
  bool Find() {
    std::shared_ptr<vkbd::VirtualKeyboard> found =
        vkbd::ProcessKeyboardOrDefault();
    std::lock_guard<std::mutex> lock(mutex_);
    keyboard_ = std::move(found);
    return keyboard_ != nullptr;
  }

  void Receive(uint8_t byte) override {
    std::shared_ptr<vkbd::VirtualKeyboard> keyboard;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      keyboard = keyboard_;
    }
    if (keyboard) keyboard->SendUsb(byte, service_);
  }

 private:
  vkbd::HostLink* service_;
  std::mutex mutex_;
  // Held while the library is loaded: a keyboard unplugged meanwhile stays
  // alive for a byte in flight.
  std::shared_ptr<vkbd::VirtualKeyboard> keyboard_;
};

struct Library {
  vkbd::KeyhookService service;
  ProcessUsbKeyboard keyboard{&service};

  Library() {
    service.Connect(&keyboard);
    service.CreateObjects();  // a failure shows again at InitKeyhook
  }
  ~Library() { service.Connect(nullptr); }

  // A service already armed stays so (InitKeyhook changes nothing then),
  // even if its keyboard has gone meanwhile.
  bool Init() {
    if (!keyboard.Find() && !service.active()) return false;
    return service.Init();
  }
};

// Made when the library is loaded, gone when it is unloaded: the next load
// starts from a fresh service (the keyboard is the process's, and stays).
Library g_library;

}  // namespace

extern "C" {

QDV_EXPORT int32_t QDV_STDCALL InitKeyhook(void) {
  return platform::CallGuarded<int32_t>(
      0, [] { return g_library.Init() ? 1 : 0; });
}

QDV_EXPORT int32_t QDV_STDCALL ReleaseKeyhook(void) {
  return platform::CallGuarded<int32_t>(
      0, [] { return g_library.service.Release() ? 1 : 0; });
}

QDV_EXPORT int32_t QDV_STDCALL qdv_command(const uint8_t* bytes,
                                           uint32_t count) {
  return platform::CallGuarded<int32_t>(KEYHOOK_COMMAND_NO_ANSWER, [&] {
    if (bytes == nullptr) return int32_t{KEYHOOK_COMMAND_NO_ANSWER};
    return static_cast<int32_t>(
        g_library.service.Command(std::span<const uint8_t>(bytes, count)));
  });
}

QDV_EXPORT int32_t QDV_STDCALL InsertKeyboard(void) {
  return platform::CallGuarded<int32_t>(
      0, [] { return g_library.service.InsertReceiver() ? 1 : 0; });
}

QDV_EXPORT int32_t QDV_STDCALL DeleteKeyboard(void) {
  return platform::CallGuarded<int32_t>(
      0, [] { return g_library.service.DeleteReceiver() ? 1 : 0; });
}

}  // extern "C"
