#include "qdvfunc/peripheral_data.h"

#include "common/keyboard_commands.h"
#include "qdvfunc/keyboard_hook.h"
#include "qdvfunc/qdvi32_binding.h"
#include "qdvfunc/service_lifecycle.h"

namespace qdvfunc {
namespace {

namespace kb = qdv::keyboard;

// By ReaderCommand: each reader's three commands follow one another, from
// its first. KVK mode 2 has the lower code.
constexpr uint8_t kReaderCommandBytes[] = {
    // magnetic stripe reader: auto on, auto off, read
    kb::kMsrAutoinputOn, kb::kMsrAutoinputOn + 1, kb::kMsrAutoinputOn + 2,
    // function card reader
    kb::kFunctionCardAutoinputOn, kb::kFunctionCardAutoinputOn + 1,
    kb::kFunctionCardAutoinputOn + 2,
    // key lock
    kb::kKeyLockAutoinputOn, kb::kKeyLockAutoinputOn + 1,
    kb::kKeyLockAutoinputOn + 2,
    // barcode
    kb::kBarcodeAutoinputOn, kb::kBarcodeAutoinputOn + 1,
    kb::kBarcodeAutoinputOn + 2,
    // KVK reader: mode 2, mode 1, read
    kb::kKvkMode2, kb::kKvkMode2 + 1, kb::kKvkMode2 + 2,
};
static_assert(sizeof(kReaderCommandBytes) == kReaderCommandCount);
static_assert(kReaderCommandBytes[0] == kb::kFirstReaderCommand);
static_assert(kReaderCommandBytes[kReaderCommandCount - 1] ==
              kb::kLastReaderCommand);
static_assert(static_cast<int>(ReaderCommand::kKvkReadData) + 1 ==
              kReaderCommandCount);

}  // namespace

uint8_t ReaderCommandByte(ReaderCommand command) {
  return kReaderCommandBytes[static_cast<int>(command)];
}

uint8_t SendReaderCommand(ReaderCommand command) {
  if (begin_command() != 0) return 1;
  if (send_command_byte(kb::kCommandPrefix) != 0 ||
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
