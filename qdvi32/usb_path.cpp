#include "qdvi32/usb_path.h"

#include "common/keyboard_commands.h"
#include "platform/clock.h"
#include "qdvi32/keyboard_detection.h"
#include "qdvi32/keytable_upload.h"
#include "qdvi32/library_state.h"
#include "qdvi32/operation_log.h"
#include "qdvi32/usb_binding.h"

namespace qdvi32 {
namespace {

class Usb final : public BytePath {
 public:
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

  bool replies_over_path() const override {
    return State().hid_usb_download_mode != 0;
  }
  uint8_t ReadReply() const override { return UsbReadByte(); }
  void DropReplies() const override { UsbClear(); }
  int32_t download_block_length() const override { return 16; }
  void BeginDownload() const override { UsbClear(); }
  // Outside its download mode the keyboard is reset first, and the
  // transport bound again by the next byte sent once it is back.
  void ResetBeforeDownload() const override {
    if (replies_over_path()) return;
    SendInterface(qdv::keyboard::kCommandPrefix);
    SendInterface(qdv::keyboard::kReset);
    UsbRelease();
    platform::Sleep(kResetPauseMs);
  }
  // Outside its download mode the keyboard drops the first block after a
  // pause.
  bool sends_block_twice() const override { return !replies_over_path(); }
  const char* header_interface() const override { return "USB"; }
  void Release() const override { UsbRelease(); }

 private:
  static constexpr uint32_t kResetPauseMs = 10000;
};

}  // namespace

const BytePath& UsbPath() {
  static const Usb path;
  return path;
}

}  // namespace qdvi32
