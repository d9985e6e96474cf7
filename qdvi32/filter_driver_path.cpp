#include "qdvi32/filter_driver_path.h"

#include "platform/device.h"

namespace qdvi32 {

uint8_t FilterDriverSend(uint8_t byte) {
  platform::Device device = platform::Device::Open("\\\\.\\ZarnQdvDrv");
  if (!device.ok()) return 1;
  // Two little-endian 16-bit words: the unit id 0x00EF, then the byte.
  const uint8_t input[4] = {0xEF, 0x00, byte, 0x00};
  uint8_t output = 0;
  bool sent = device.Control(platform::kIoctlKeyboardSetIndicators, input,
                             sizeof input, &output, 1);
  device.Close();
  return sent ? 0 : 1;
}

}  // namespace qdvi32
