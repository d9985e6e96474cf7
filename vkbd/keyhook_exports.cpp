// The five exports of libkeyhook-virtual.so (common/keyhook.h), over one
// KeyhookService and the keyboard it reaches.
//
// The library holds its own keyboard for now: one Firmware on the USB
// attachment with the HID download channel (the kind of USB keyboard the
// download's HID path is for), default memory and no faults. When the
// process-wide virtual keyboard exists, LibraryKeyboard gives way to it:
// Connect() the service to a UsbKeyboard that feeds that keyboard, and let
// its USB HostLink forward Answer/Type/SendUsb to the service.
//
// The section and the events are made when the library is loaded, since the
// USB transport opens the events (it does not create them) right after it
// loads the service and before it calls InitKeyhook.
//
// Nothing is thrown across an export: a failure is the function's failure
// result.
#include "common/keyhook.h"

#include <span>

#include "vkbd/firmware.h"
#include "vkbd/keyhook_service.h"

namespace {

vkbd::FirmwareConfig LibraryKeyboardConfig() {
  vkbd::FirmwareConfig config;
  config.attachment = vkbd::Attachment::kUsb;
  config.usb_hid_download = true;
  return config;
}

// The keyboard the library holds until the process-wide one replaces it.
class LibraryKeyboard : public vkbd::UsbKeyboard {
 public:
  explicit LibraryKeyboard(vkbd::HostLink* link)
      : firmware_(LibraryKeyboardConfig(), link) {}
  void Receive(uint8_t byte) override { firmware_.Receive(byte); }

 private:
  vkbd::Firmware firmware_;
};

struct Library {
  vkbd::KeyhookService service;
  LibraryKeyboard keyboard{&service};

  Library() {
    service.Connect(&keyboard);
    service.CreateObjects();  // a failure shows again at InitKeyhook
  }
  ~Library() { service.Connect(nullptr); }
};

// Made when the library is loaded, gone when it is unloaded: the next load
// starts from a fresh keyboard and service.
Library g_library;

template <class F>
int32_t Guarded(F&& call, int32_t on_failure) {
  try {
    return call();
  } catch (...) {
    return on_failure;
  }
}

}  // namespace

extern "C" {

QDV_EXPORT int32_t QDV_STDCALL InitKeyhook(void) {
  return Guarded([] { return g_library.service.Init() ? 1 : 0; }, 0);
}

QDV_EXPORT int32_t QDV_STDCALL ReleaseKeyhook(void) {
  return Guarded([] { return g_library.service.Release() ? 1 : 0; }, 0);
}

QDV_EXPORT int32_t QDV_STDCALL qdv_command(const uint8_t* bytes,
                                           uint32_t count) {
  if (bytes == nullptr) return KEYHOOK_COMMAND_NO_ANSWER;
  return Guarded(
      [&] {
        return static_cast<int32_t>(
            g_library.service.Command(std::span<const uint8_t>(bytes, count)));
      },
      KEYHOOK_COMMAND_NO_ANSWER);
}

QDV_EXPORT int32_t QDV_STDCALL InsertKeyboard(void) {
  return Guarded([] { return g_library.service.InsertReceiver() ? 1 : 0; },
                 0);
}

QDV_EXPORT int32_t QDV_STDCALL DeleteKeyboard(void) {
  return Guarded([] { return g_library.service.DeleteReceiver() ? 1 : 0; },
                 0);
}

}  // extern "C"
