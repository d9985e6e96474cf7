#include "vkbd/device_command_names.h"

#include <iterator>

#include "common/keyboard_commands.h"

namespace vkbd {
namespace {

namespace kb = qdv::keyboard;

struct CommandName {
  uint8_t command;
  std::string_view name;
};

// The readers' three commands each (KVK: mode 2, mode 1, read), then the
// device commands.
constexpr CommandName kNames[] = {
    {kb::kMsrAutoinputOn, "card reader: automatic input on"},
    {kb::kMsrAutoinputOn + 1, "card reader: automatic input off"},
    {kb::kMsrAutoinputOn + 2, "card reader: read data"},
    {kb::kFunctionCardAutoinputOn, "function card reader: automatic input on"},
    {kb::kFunctionCardAutoinputOn + 1, "function card reader: automatic input off"},
    {kb::kFunctionCardAutoinputOn + 2, "function card reader: read data"},
    {kb::kKeyLockAutoinputOn, "key lock: automatic input on"},
    {kb::kKeyLockAutoinputOn + 1, "key lock: automatic input off"},
    {kb::kKeyLockAutoinputOn + 2, "key lock: read data"},
    {kb::kBarcodeAutoinputOn, "barcode input: automatic input on"},
    {kb::kBarcodeAutoinputOn + 1, "barcode input: automatic input off"},
    {kb::kBarcodeAutoinputOn + 2, "barcode input: read data"},
    {kb::kKvkMode2, "KVK reader: mode 2"},
    {kb::kKvkMode2 + 1, "KVK reader: mode 1"},
    {kb::kKvkMode2 + 2, "KVK reader: read data"},
    {kb::kBarcodeConfig, "barcode input: configuration"},
    {kb::kBarcodeData, "barcode input: data"},
    {kb::kBeep, "beep"},
    {kb::kMsrDeleteData, "card reader: delete data"},
    {kb::kFatFingerOff, "fat finger off"},
    {kb::kFatFingerOn, "fat finger on"},
    {kb::kMsrSetTracks, "card reader: tracks"},
    {kb::kMsrCancelRead, "card reader: cancel read"},
    {kb::kMsrLedsBase, "card reader: LEDs state 0"},
    {kb::kMsrLedsBase + 1, "card reader: LEDs state 1"},
    {kb::kMsrLedsBase + 2, "card reader: LEDs state 2"},
};
static_assert(std::size(kNames) == 26);
static_assert(kb::kLastReaderCommand - kb::kFirstReaderCommand + 1 == 15);

}  // namespace

std::string_view DeviceCommandName(uint8_t command) {
  for (const CommandName& entry : kNames)
    if (entry.command == command) return entry.name;
  return {};
}

}  // namespace vkbd
