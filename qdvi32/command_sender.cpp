#include "qdvi32/command_sender.h"

#include <stdio.h>

#include <algorithm>
#include <array>
#include <string>

#include "common/keyboard_commands.h"
#include "qdvi32/byte_path.h"
#include "qdvi32/interface_selection.h"
#include "qdvi32/interface_string.h"
#include "qdvi32/library_state.h"
#include "qdvi32/operation_log.h"
#include "qdvi32/service_binding.h"

namespace qdvi32 {
namespace {

// The answer is read into the buffer with room for its NUL.
constexpr size_t kAnswerSize = kCommandBufferSize - 1;

// Commands the keyboard answers with the acknowledgement of each byte and
// nothing more: there is no answer to read after them. Reading one anyway
// would wait the whole time-out of the serial line (13 s) for nothing, as
// the enable that ends every information query did.
constexpr std::array<uint8_t, 1> kAcknowledgedOnly = {qdv::keyboard::kEnable};
static_assert(kAcknowledgedOnly.size() == 1);

bool HasAnswer(const uint8_t* command, size_t size) {
  return size != 1 || std::find(kAcknowledgedOnly.begin(), kAcknowledgedOnly.end(),
                                command[0]) == kAcknowledgedOnly.end();
}

size_t BytesToSend(const int32_t* count, const uint8_t* buffer) {
  if (count == nullptr || buffer == nullptr || *count <= 0) return 0;
  return std::min(static_cast<size_t>(*count), kCommandBufferSize);
}

// "Err(0x..) at Pos. n!" into the record.
void ReportFailure(char* record, bool direct, uint8_t code, size_t position) {
  if (record == nullptr) return;
  snprintf(record, kRecordSize,
           direct ? "Err(0x%02x)(AT0) at Pos. %d!" : "Err(0x%02x) at Pos. %d!",
           code, static_cast<int>(position));
}

void StoreAnswer(int32_t* count, uint8_t* buffer, bool expected) {
  if (count == nullptr || buffer == nullptr) return;
  const size_t got =
      expected ? PathFor(PathUse::kSend).ReadAnswer(buffer, kAnswerSize) : 0;
  *count = static_cast<int32_t>(got);
  buffer[got] = 0;
}

}  // namespace

int32_t SendCommand(int32_t* count, uint8_t* buffer, char* record) {
  const int first = buffer ? static_cast<int8_t>(buffer[0]) : 0;
  const std::string shown(RecordText(record));  // a record may lack its NUL
  OperationLog().Write("qdv_snd_cmd (*length) %i,  value %X , resp %s\n",
                       count ? static_cast<int>(*count) : 0, first,
                       shown.c_str());
  LibraryState& state = State();
  state.record = record;
  const bool direct = RecordText(record).starts_with("AT0");

  int32_t opened = OpenInterface();
  if (opened != 0) return opened;

  // Without the device service library nothing is sent: the result says
  // which way binding it failed, rather than a success.
  int32_t keyboard = OpenKeyboard();
  if (keyboard != 0) {
    CloseKeyboard();
    CloseInterface();
    return keyboard;
  }

  const size_t n = BytesToSend(count, buffer);
  for (size_t i = 0; i < n; ++i) {
    uint8_t result = direct ? SendDirect(buffer[i]) : SendInterface(buffer[i]);
    if (result != 0) {
      ReportFailure(record, direct, result, i);
      CloseKeyboard();
      CloseInterface();
      return result;
    }
  }
  StoreAnswer(count, buffer, HasAnswer(buffer, n));
  CloseKeyboard();
  CloseInterface();
  return 0;
}

}  // namespace qdvi32
