#include "vkbd/ps2_pty_keyboard.h"

#include <utility>
#include <vector>

namespace vkbd {
namespace {

FirmwareConfig OnPs2(FirmwareConfig config) {
  config.attachment = Attachment::kPs2;
  return config;
}

}  // namespace

Ps2PtyKeyboard::Ps2PtyKeyboard(FirmwareConfig firmware,
                               platform::ScancodeSet scancodes,
                               std::shared_ptr<MemoryStore> memory)
    : firmware_(OnPs2(firmware), this,
                memory ? std::move(memory)
                       : PrivateMemoryStore(firmware.firmware_id)),
      scancodes_(scancodes) {}

bool Ps2PtyKeyboard::Open(std::string* error) { return pty_.Open(error); }

bool Ps2PtyKeyboard::Pump(int timeout_ms) {
  return pty_.Drain(timeout_ms, [this](std::span<const uint8_t> got) {
    firmware_.Receive(got);
  });
}

void Ps2PtyKeyboard::Answer(uint8_t byte) {
  pty_.Write(std::span(&byte, 1));
}

void Ps2PtyKeyboard::Type(std::span<const uint8_t> scancodes) {
  if (scancodes_ == platform::ScancodeSet::kSet1) {
    pty_.Write(scancodes);
    return;
  }
  std::vector<uint8_t> set2;
  platform::Set1ToSet2(scancodes, &set2);
  pty_.Write(set2);
}

// A PS/2 keyboard has no serial line and no USB service: nothing goes there.
void Ps2PtyKeyboard::SendSerial(std::span<const uint8_t>) {}

void Ps2PtyKeyboard::SendUsb(std::span<const UsbKeyEvent>) {}

}  // namespace vkbd
