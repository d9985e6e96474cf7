// Fuzz target of the virtual keyboard's firmware: any byte stream fed to a
// Firmware one byte at a time, on each attachment and transfer mode, with a
// fault plan drawn from the input.
//
// Input: five set-up bytes, then the stream.
//   byte 0  bits 0-1 attachment (PS/2, serial, USB; 3 is PS/2 again),
//           bit 2 classic mode, bit 3 USB HID download, bit 4 a fixed
//           typing language (bits 5-7) instead of the keytable's;
//   byte 1  faults: bit 0 no keyboard, bit 1 probe only after a reset,
//           bit 2 refuse every new-mode block, bit 3 wrong stored checksum,
//           bit 4 no checksum completion, bit 5 a probe answer of byte 4,
//           bit 6 reader data presented before the stream, bit 7 a power-on
//           after the stream's first half;
//   byte 2  low nibble: every Nth byte answered FE; high nibble: a stray key
//           (byte 4) after every Nth block;
//   byte 3  bits 0-1 the next new-mode blocks refused; bits 2-7 the
//           disconnect after that many bytes (0: never);
//   byte 4  the probe answer / stray key; reader data of type byte4 % 6 + 1,
//           the stream's first byte4 % 160 bytes (longer than a reader keeps).
//
// Promises checked, each turned into an abort so the fuzzer keeps the input:
//   - every byte gets at most one answer, and exactly one while the keyboard
//     is there; the answer is FA, FE or EE;
//   - what one byte makes the keyboard send is bounded (a 255-byte read typed
//     as make and break codes is the longest);
//   - the firmware ID (memory 0-1) is never written;
//   - a silent keyboard (no keyboard, disconnected) sends nothing at all;
//   - a byte that leaves the picture count standing leaves the picture of
//     display, readers and indicators as it was (the shared state file is
//     written only when the count moved).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string_view>

#include "vkbd/firmware.h"
#include "vkbd/host_link.h"
#include "vkbd/state_file.h"

namespace {

constexpr size_t kSetupBytes = 5;
// Far above the longest reply one byte can cause, far below anything that
// would mean an unbounded copy.
constexpr size_t kMaxOutputPerByte = 8192;

[[noreturn]] void Broken(const char* promise, long a, long b) {
  std::fprintf(stderr, "firmware_fuzzer: %s (%ld, %ld)\n", promise, a, b);
  std::abort();
}

// Counts what the keyboard hands to the host; the spans are read whole so
// the sanitizers see a span that points past its storage.
class CountingLink : public vkbd::HostLink {
 public:
  void Answer(uint8_t byte) override {
    if (byte != vkbd::kAnswerAck && byte != vkbd::kAnswerResend &&
        byte != vkbd::kAnswerEcho) {
      Broken("undefined answer", byte, 0);
    }
    ++answers;
  }
  void Type(std::span<const uint8_t> scancodes) override { Take(scancodes); }
  void SendSerial(std::span<const uint8_t> bytes) override { Take(bytes); }
  void SendUsb(std::span<const vkbd::UsbKeyEvent> events) override {
    unsigned sum = 0;
    for (const vkbd::UsbKeyEvent& e : events) sum += e.code + e.key_up;
    sink += sum;
    output += events.size();
  }

  void Clear() { answers = 0, output = 0; }

  size_t answers = 0;
  size_t output = 0;  // bytes or events
  unsigned sink = 0;

 private:
  void Take(std::span<const uint8_t> bytes) {
    unsigned sum = 0;
    for (uint8_t b : bytes) sum += b;
    sink += sum;
    output += bytes.size();
  }
};

vkbd::FirmwareConfig ConfigFrom(const uint8_t* setup) {
  vkbd::FirmwareConfig config;
  switch (setup[0] & 3) {
    case 1: config.attachment = vkbd::Attachment::kSerial; break;
    case 2: config.attachment = vkbd::Attachment::kUsb; break;
    default: config.attachment = vkbd::Attachment::kPs2; break;
  }
  config.mode = (setup[0] & 4) ? vkbd::TransferMode::kClassic : vkbd::TransferMode::kNew;
  config.usb_hid_download = (setup[0] & 8) != 0;
  if (setup[0] & 0x10) config.language = static_cast<uint8_t>(setup[0] >> 5);

  vkbd::FaultPlan& faults = config.faults;
  faults.no_keyboard = (setup[1] & 0x01) != 0;
  faults.probe_only_after_reset = (setup[1] & 0x02) != 0;
  faults.reject_all_new_blocks = (setup[1] & 0x04) != 0;
  faults.wrong_stored_checksum = (setup[1] & 0x08) != 0;
  faults.no_checksum_completion = (setup[1] & 0x10) != 0;
  if (setup[1] & 0x20) faults.probe_answer = setup[4];
  faults.resend_every_nth_byte = setup[2] & 0x0F;
  faults.stray_key_every_nth_block = setup[2] >> 4;
  faults.stray_key_code = setup[4];
  faults.reject_next_new_blocks = setup[3] & 3;
  faults.disconnect_after_bytes = setup[3] >> 2;
  return config;
}

void Feed(vkbd::Firmware* firmware, CountingLink* link, uint8_t byte) {
  const bool there = firmware->connected() && !firmware->config().faults.no_keyboard;
  const uint32_t changes = firmware->picture_changes();
  const vkbd::KeyboardPicture picture = vkbd::KeyboardPicture::Of(*firmware);
  link->Clear();
  firmware->Receive(byte);
  if (firmware->picture_changes() == changes &&
      !(vkbd::KeyboardPicture::Of(*firmware) == picture)) {
    Broken("the picture changed without its count", byte, changes);
  }
  if (link->answers > 1) Broken("more than one answer to a byte", byte, link->answers);
  if (there && link->answers != 1) Broken("a byte without answer", byte, 0);
  if (!there && link->answers + link->output != 0) {
    Broken("a silent keyboard sent something", byte, static_cast<long>(link->output));
  }
  if (link->output > kMaxOutputPerByte) {
    Broken("unbounded output for one byte", byte, static_cast<long>(link->output));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kSetupBytes) return 0;
  const uint8_t* setup = data;
  const std::span<const uint8_t> stream(data + kSetupBytes, size - kSetupBytes);

  auto link = std::make_unique<CountingLink>();
  auto firmware = std::make_unique<vkbd::Firmware>(ConfigFrom(setup), link.get());
  const uint16_t id = firmware->memory().FirmwareId();

  if (setup[1] & 0x40) {
    const size_t length = std::min<size_t>(stream.size(), setup[4] % 160);
    const auto type = static_cast<vkbd::PeripheralData>(setup[4] % 6 + 1);
    firmware->PresentPeripheralData(
        type, std::string_view(reinterpret_cast<const char*>(stream.data()), length));
  }
  const size_t power_on_at = (setup[1] & 0x80) ? stream.size() / 2 : stream.size();
  for (size_t i = 0; i < stream.size(); ++i) {
    if (i == power_on_at) firmware->PowerOn();
    Feed(firmware.get(), link.get(), stream[i]);
  }

  if (firmware->memory().FirmwareId() != id) {
    Broken("the firmware ID was written", id, firmware->memory().FirmwareId());
  }
  return 0;
}
