#include "vkbd/ps2_pty_keyboard.h"

#include <array>
#include <iterator>
#include <utility>
#include <vector>

namespace vkbd {
namespace {

FirmwareConfig OnPs2(FirmwareConfig config) {
  config.attachment = Attachment::kPs2;
  return config;
}

// What a PS/2 keyboard sends after its FA to the PC keyboard driver's own
// commands that the POS firmware has no use for. Identify: a multifunction
// keyboard (AB 83), which a translating controller hands on as AB 41.
// Reset: the self-test passed (AA, the same in both sets).
struct DriverCommandReply {
  uint8_t command;
  std::array<uint8_t, 2> set1;
  std::array<uint8_t, 2> set2;
  size_t size;
};
constexpr DriverCommandReply kDriverCommandReplies[] = {
    {0xF2, {0xAB, 0x41}, {0xAB, 0x83}, 2},
    {0xFF, {0xAA, 0x00}, {0xAA, 0x00}, 1},
};
static_assert(std::size(kDriverCommandReplies) == 2);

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
    for (uint8_t byte : got) Receive(byte);
  });
}

// A byte the firmware took for its own (a block's, a display text's) is
// never answered as a driver's command.
void Ps2PtyKeyboard::Receive(uint8_t byte) {
  const uint32_t ignored_before = firmware_.ignored_bytes();
  firmware_.Receive(byte);
  if (firmware_.ignored_bytes() == ignored_before) return;
  for (const DriverCommandReply& reply : kDriverCommandReplies) {
    if (reply.command != byte) continue;
    const auto& bytes =
        scancodes_ == platform::ScancodeSet::kSet1 ? reply.set1 : reply.set2;
    pty_.Write(std::span(bytes.data(), reply.size));
  }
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
