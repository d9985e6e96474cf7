// The six exports of the USB transport library "QDVUSB.DLL" (common/qdvusb.h)
// over its one link object, which the library makes when it is loaded: a
// link that cannot be made refuses the load (platform::RefuseLibraryLoad),
// so the loader's load fails and the library is taken out again. The link
// goes when the library is unloaded.
//
// Each export runs guarded: nothing thrown leaves it, and it returns 1
// then.
#include "common/qdvusb.h"

#include <memory>
#include <string>

#include "platform/export_guard.h"
#include "platform/module.h"
#include "qdvusb/usb_hook_link.h"

namespace {

using qdvusb::UsbHookLink;

constexpr uint8_t kFailure = 1;

const void* Self() { return reinterpret_cast<const void*>(&Open_USB); }

// The library's life: the link made at load, destroyed at unload.
struct Library {
  Library() {
    std::string reason;
    try {
      auto made = std::make_unique<UsbHookLink>();
      if (made->Load(Self(), &reason)) link = std::move(made);
    } catch (...) {
      reason = "out of memory";
    }
    if (!link) platform::RefuseLibraryLoad(Self(), reason);
  }
  std::unique_ptr<UsbHookLink> link;
};
Library g_library;

// Runs `call` on the link; 1 when there is none (a load that was refused
// but not undone, by a loader other than the host layer's) or on a throw.
template <class Call>
uint8_t OnLink(Call&& call) {
  return platform::CallGuarded<uint8_t>(kFailure, [&]() -> uint8_t {
    UsbHookLink* link = g_library.link.get();
    return link ? call(*link) : kFailure;
  });
}

}  // namespace

extern "C" {

QDV_EXPORT uint8_t QDV_CDECL Open_USB(void) {
  return OnLink([](UsbHookLink& link) { return link.Open(); });
}

QDV_EXPORT uint8_t QDV_CDECL Close_USB(void) {
  return OnLink([](UsbHookLink& link) { return link.Close(); });
}

QDV_EXPORT uint8_t QDV_CDECL Check_USB(void) {
  return OnLink([](UsbHookLink& link) { return link.Check(); });
}

QDV_EXPORT uint8_t QDV_CDECL Clear_USB(void) {
  return OnLink([](UsbHookLink& link) { return link.Clear(); });
}

QDV_EXPORT uint8_t QDV_CDECL readdata_USB(uint8_t* buffer, uint32_t count,
                                          uint32_t timeout_ms) {
  return OnLink([&](UsbHookLink& link) {
    return link.Read(buffer, count, timeout_ms);
  });
}

QDV_EXPORT uint8_t QDV_CDECL snddata_USB(uint32_t byte) {
  return OnLink([byte](UsbHookLink& link) { return link.Send(byte); });
}

}  // extern "C"
