#include "qdvi32/usb_path.h"

#include "qdvi32/keyboard_detection.h"
#include "qdvi32/keytable_upload.h"
#include "qdvi32/library_state.h"
#include "qdvi32/operation_log.h"
#include "qdvi32/usb_binding.h"

namespace qdvi32 {
namespace {

class Usb final : public BytePath {
 public:
  PathKind kind() const override { return PathKind::kUsb; }
  uint8_t Send(uint8_t byte) const override {
    const uint8_t result = UsbSendByte(byte);
    OperationLog().Write("%s send USB %02XRet %02X\n", byte, result);
    return result;
  }
  uint8_t SendDirect(uint8_t byte) const override { return UsbSendByte(byte); }
  uint8_t Probe() const override { return CheckUsb(); }
  int probe_runs() const override { return 1; }
  const char* detection_failure() const override {
    return "no Zarn keyboard detected (USB)";
  }
  uint8_t number() const override { return 4; }
  uint8_t ReceiveBlock(uint16_t address, uint8_t length) const override {
    if (State().hid_usb_download_mode != 0)
      return ReceiveUsbBlock(address, length);
    return BytePath::ReceiveBlock(address, length);
  }
  uint8_t upload_block_length() const override { return 8; }
};

}  // namespace

const BytePath& UsbPath() {
  static const Usb path;
  return path;
}

}  // namespace qdvi32
