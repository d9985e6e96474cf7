#include "qdvfunc/peripheral_data.h"

#include "qdvfunc/keyboard_hook.h"
#include "qdvfunc/qdvi32_binding.h"
#include "qdvfunc/service_lifecycle.h"

namespace qdvfunc {
namespace {

// By ReaderCommand. KVK mode 2 has the lower code.
constexpr uint8_t kReaderCommandBytes[] = {
    0x18, 0x19, 0x1A,  // magnetic stripe reader: auto on, auto off, read
    0x1B, 0x1C, 0x1D,  // function card reader
    0x1E, 0x1F, 0x20,  // key lock
    0x21, 0x22, 0x23,  // barcode
    0x24, 0x25, 0x26,  // KVK reader: mode 2, mode 1, read
};
static_assert(sizeof(kReaderCommandBytes) == kReaderCommandCount);
static_assert(static_cast<int>(ReaderCommand::kKvkReadData) + 1 ==
              kReaderCommandCount);

}  // namespace

uint8_t ReaderCommandByte(ReaderCommand command) {
  return kReaderCommandBytes[static_cast<int>(command)];
}

uint8_t SendReaderCommand(ReaderCommand command) {
  if (begin_command() != 0) return 1;
  if (send_command_byte(kCommandPrefix) != 0 ||
      send_command_byte(ReaderCommandByte(command)) != 0) {
    end_command();
    return 1;
  }
  end_command();
  return 0;
}

uint8_t RegisterDataCallback(DataType type, QdvCallback fn) {
  if (!IsOpened()) return 1;
  Capture().SetCallback(type, fn);
  return 0;
}

uint8_t RegisterCaptureCallback(QdvCallback fn) {
  if (!IsOpened()) return 1;
  Capture().SetCaptureCallback(fn);
  return 0;
}

}  // namespace qdvfunc
