#include "qdvi32/nt4_device.h"

#include <stddef.h>

#include <optional>

#include "platform/device.h"

namespace qdvi32 {
namespace {

constexpr char kDeviceName[] = "\\\\.\\KEYBOARD";

constexpr uint32_t kTranslateOn = 0x000B1000;
constexpr uint32_t kTranslateOff = 0x000B2000;
constexpr uint32_t kCapture = 0x000B400C;
constexpr uint32_t kRelease = 0x000B4010;
constexpr uint32_t kClear = 0x000B4014;
constexpr uint32_t kReplyAvailable = 0x000B0400;
constexpr uint32_t kGetReply = 0x000B0800;
constexpr uint32_t kSendByte = 0x000B4000;

// Opens the device, issues one request, closes it. Empty when the device
// cannot be opened; else the result of closing it.
std::optional<bool> Request(uint32_t code, const void* input,
                            size_t input_size, void* output,
                            size_t output_size) {
  platform::Device device = platform::Device::Open(kDeviceName);
  if (!device.ok()) return std::nullopt;
  size_t returned = 0;
  device.Control(code, input, input_size, output, output_size, &returned);
  return device.Close();
}

// The requests that only report that they went out.
int32_t PlainRequest(uint32_t code) {
  uint8_t ignored = 0;
  std::optional<bool> closed = Request(code, nullptr, 0, &ignored, 1);
  if (!closed) return -1;
  return *closed ? 1 : 0;
}

}  // namespace

int32_t VddTranslateOn() { return PlainRequest(kTranslateOn); }
int32_t VddTranslateOff() { return PlainRequest(kTranslateOff); }
int32_t VddCapture() { return PlainRequest(kCapture); }
int32_t VddRelease() { return PlainRequest(kRelease); }
int32_t VddClear() { return PlainRequest(kClear); }

uint32_t VddReplyAvailable() {
  uint8_t output[4] = {0, 0, 0, 0};
  if (!Request(kReplyAvailable, nullptr, 0, output, sizeof output)) return 0;
  return static_cast<uint32_t>(output[0]) |
         static_cast<uint32_t>(output[1]) << 8 |
         static_cast<uint32_t>(output[2]) << 16 |
         static_cast<uint32_t>(output[3]) << 24;
}

uint8_t VddGetReply() {
  uint8_t reply = 0;
  if (!Request(kGetReply, nullptr, 0, &reply, 1)) return 0xFF;
  return reply;
}

int32_t VddSendByte(uint32_t byte) {
  const uint8_t input = static_cast<uint8_t>(byte);
  uint8_t ignored = 0;
  std::optional<bool> closed = Request(kSendByte, &input, 1, &ignored, 1);
  return closed && *closed ? 1 : 0;
}

}  // namespace qdvi32
