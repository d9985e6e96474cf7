// The USB transport library "QDVUSB.DLL" (common/qdvusb.h), bound by name
// on demand and released by CloseInterface, the download and
// qdv_close_USB. A missing library, or one that lacks any of its six
// functions (it is unloaded again then), makes every USB operation fail
// the way the callers below say; a library whose Open_USB refuses stays
// bound, and only the bind that loaded it reports the refusal.
//
// Thread: the library's one calling thread.
#ifndef QDV_QDVI32_USB_BINDING_H_
#define QDV_QDVI32_USB_BINDING_H_

#include <stdint.h>

namespace qdvi32 {

// 0 = bound and opened, 1 = failure. A second bind does nothing.
uint8_t UsbBind();
// 0 = released, 1 = nothing was bound.
uint8_t UsbRelease();
bool UsbBound();
// snddata_USB for one byte: its result; 1 when it cannot be bound.
uint8_t UsbSendByte(uint8_t byte);
// Check_USB: its result; 1 when it cannot be bound.
uint8_t UsbCheck();
// qdv_clear_USB, qdv_read_USB, qdv_get_block_USB.
uint8_t UsbClear();
uint8_t UsbReadByte();
uint8_t UsbGetBlock(uint8_t* buffer, int32_t count, uint32_t timeout_ms);

}  // namespace qdvi32

#endif  // QDV_QDVI32_USB_BINDING_H_
