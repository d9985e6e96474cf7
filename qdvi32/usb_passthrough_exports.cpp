// The USB pass-through: the transport library "QDVUSB.DLL" handed on to the
// library's callers (qdv_close_USB, qdv_clear_USB, qdv_read_USB,
// qdv_get_block_USB). Each binds the transport on demand (usb_binding.h) and
// runs guarded: a throw gives the export's value for a transport that
// cannot be bound.
#include "common/qdvi32.h"
#include "platform/export_guard.h"
#include "qdvi32/usb_binding.h"

using namespace qdvi32;

extern "C" {

QDV_EXPORT uint8_t QDV_STDCALL qdv_close_USB(void) {
  return platform::CallGuarded<uint8_t>(0, [] {
    UsbRelease();  // nothing bound is no failure here
    return uint8_t{0};
  });
}

QDV_EXPORT uint8_t QDV_STDCALL qdv_clear_USB(void) {
  return platform::CallGuarded<uint8_t>(1, UsbClear);
}

// The argument plays no part: the read always waits up to 10000 ms.
QDV_EXPORT uint8_t QDV_STDCALL qdv_read_USB(uint32_t) {
  return platform::CallGuarded<uint8_t>(0, UsbReadByte);
}

QDV_EXPORT uint8_t QDV_STDCALL qdv_get_block_USB(uint8_t* buffer,
                                                 int32_t count,
                                                 uint32_t timeout_ms) {
  return platform::CallGuarded<uint8_t>(
      1, [&] { return UsbGetBlock(buffer, count, timeout_ms); });
}

}  // extern "C"
