// The USB path (interface 4): bytes through the USB transport library
// (usb_binding.h), the USB probe, and in the keyboard's HID download mode
// the blocks read back through the transport instead of typed.
#ifndef QDV_QDVI32_USB_PATH_H_
#define QDV_QDVI32_USB_PATH_H_

#include "qdvi32/byte_path.h"

namespace qdvi32 {

const BytePath& UsbPath();

}  // namespace qdvi32

#endif  // QDV_QDVI32_USB_PATH_H_
