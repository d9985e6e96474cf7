#include "qdvi32/filter_driver_path.h"

#include <string>

#include "platform/device.h"
#include "qdvi32/keyboard_detection.h"
#include "qdvi32/operation_log.h"

namespace qdvi32 {

uint8_t FilterDriverSend(uint8_t byte) {
  std::string error;
  platform::Device device = platform::Device::Open("\\\\.\\ZarnQdvDrv", &error);
  if (!device.ok()) {
    // Why, for the technician: no driver, or a PS/2 port not handed over.
    OperationLog().Write("%s %s\n", error.c_str());
    return 1;
  }
  // Two little-endian 16-bit words: the unit id 0x00EF, then the byte.
  const uint8_t input[4] = {0xEF, 0x00, byte, 0x00};
  uint8_t output = 0;
  bool sent = device.Control(platform::kIoctlKeyboardSetIndicators, input,
                             sizeof input, &output, 1);
  device.Close();
  return sent ? 0 : 1;
}

namespace {

class FilterDriver final : public BytePath {
 public:
  uint8_t Send(uint8_t byte) const override {
    const uint8_t result = FilterDriverSend(byte);
    OperationLog().Write("send XP %02XRet %02X\n", byte, result);
    return result;
  }
  uint8_t SendDirect(uint8_t byte) const override {
    return FilterDriverSend(byte);
  }
  uint8_t Probe() const override { return check_w2000(); }
  const char* detection_failure() const override {
    return "no Zarn keyboard detected (w2k xp)";
  }
  uint8_t Check() const override { return 0; }
  uint8_t number() const override { return 3; }
};

}  // namespace

const BytePath& FilterDriverPath() {
  static const FilterDriver path;
  return path;
}

}  // namespace qdvi32
