#include "qdvi32/byte_path.h"

#include <array>
#include <span>

#include "qdvi32/controller_path.h"
#include "qdvi32/filter_driver_path.h"
#include "qdvi32/interface_selection.h"
#include "qdvi32/keytable_upload.h"
#include "qdvi32/library_state.h"
#include "qdvi32/nt4_path.h"
#include "qdvi32/operation_log.h"
#include "qdvi32/serial_transport.h"
#include "qdvi32/usb_path.h"

namespace qdvi32 {
namespace {

using Flag = uint32_t LibraryState::*;

// One row of the transport table: the flag tried and the path it names.
struct Choice {
  Flag flag;
  const BytePath& (*path)();
};

// The columns, in the order the flags are tried (byte_path.h).
constexpr Choice kSendColumn[] = {
    {&LibraryState::serial, SerialPath},
    {&LibraryState::nt4, Nt4Path},
    {&LibraryState::usb, UsbPath},
    {&LibraryState::w2000, FilterDriverPath},
};
constexpr Choice kDirectColumn[] = {
    {&LibraryState::usb, UsbPath},
    {&LibraryState::serial, SerialPath},
    {&LibraryState::w2000, FilterDriverPath},
    {&LibraryState::nt4, Nt4Path},
};
constexpr Choice kReceiveColumn[] = {
    {&LibraryState::hid_usb_download_mode, UsbPath},
    {&LibraryState::serial, SerialPath},
    {&LibraryState::nt4, Nt4Path},
    {&LibraryState::usb, UsbPath},
    {&LibraryState::w2000, FilterDriverPath},
};
constexpr Choice kUploadBlockColumn[] = {
    {&LibraryState::usb, UsbPath},
};
constexpr Choice kSelectionColumn[] = {
    {&LibraryState::w95, ControllerPath},
    {&LibraryState::nt4, Nt4Path},
    {&LibraryState::w2000, FilterDriverPath},
    {&LibraryState::usb, UsbPath},
};

struct Column {
  std::span<const Choice> choices;
  const BytePath& (*otherwise)();  // null: no path
};

// A constant table, made before any call: every byte sent asks it.
constexpr std::array<Column, 5> kColumns = {{
    {kSendColumn, ControllerPath},
    {kDirectColumn, ControllerPath},
    {kReceiveColumn, ControllerPath},
    {kUploadBlockColumn, ControllerPath},
    {kSelectionColumn, nullptr},
}};

const Column& ColumnOf(PathUse use) { return kColumns[static_cast<size_t>(use)]; }

}  // namespace

const BytePath* ChoosePath(PathUse use) {
  const LibraryState& state = State();
  const Column& column = ColumnOf(use);
  for (const Choice& choice : column.choices)
    if (state.*choice.flag != 0) return &choice.path();
  return column.otherwise ? &column.otherwise() : nullptr;
}

const BytePath& PathFor(PathUse use) {
  const BytePath* path = ChoosePath(use);
  return path ? *path : ControllerPath();
}

uint8_t BytePath::ReceiveBlock(uint16_t address, uint8_t length) const {
  return ReceiveTypedBlock(address, length);
}

size_t BytePath::ReadAnswer(uint8_t*, size_t) const { return 0; }

uint8_t SendInterface(uint8_t byte) {
  OperationLog().Write("snd_data2 %02X \n", byte);
  ChooseAutomaticallyIfNeeded();
  return PathFor(PathUse::kSend).Send(byte);
}

uint8_t SendDirect(uint8_t byte) {
  OperationLog().Write("snd_data %02X\n", byte);
  ChooseAutomaticallyIfNeeded();
  return PathFor(PathUse::kDirect).SendDirect(byte);
}

}  // namespace qdvi32
