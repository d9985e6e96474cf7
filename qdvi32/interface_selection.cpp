#include "qdvi32/interface_selection.h"

#include <string.h>

#include "common/interface_text.h"
#include "platform/device.h"
#include "qdvi32/library_timer.h"
#include "qdvi32/service_binding.h"
#include "qdvi32/interface_string.h"
#include "qdvi32/library_state.h"
#include "qdvi32/operation_log.h"
#include "qdvi32/serial_transport.h"
#include "qdvi32/usb_binding.h"

namespace qdvi32 {
namespace {

// The automatic choice: NT 4 uses the keyboard device, NT 5 (2000/XP) the
// filter driver, every other system the controller ports. The minor
// version plays no part.
uint32_t AutomaticInterface() {
  const platform::OsVersion os = platform::GetOsVersion();
  if (os.nt_family && os.major == 4) return 2;
  if (os.nt_family && os.major == 5) return 3;
  return 1;
}

}  // namespace

int32_t SetInterface(uint32_t number) {
  LibraryState& state = State();
  state.w95 = state.nt4 = state.w2000 = state.usb = 0;
  if (number > 4) return 1;
  if (number == 0) number = AutomaticInterface();
  state.w95 = number == 1;
  state.nt4 = number == 2;
  state.w2000 = number == 3;
  state.usb = number == 4;
  state.selection_made = 1;
  return 0;
}

void ChooseAutomaticallyIfNeeded() {
  if (!State().selection_made) SetInterface(0);
}

int32_t OpenInterface() {
  OperationLog().Write("OpenInterface\n");
  LibraryState& state = State();
  const std::string_view text = UpperCaseRecord(state.record);
  ChooseAutomaticallyIfNeeded();

  const qdv::InterfaceRequest request = qdv::ReadInterfaceText(text);
  if (request.probe) state.probe_pending = *request.probe ? 1 : 0;

  switch (request.kind) {
    case qdv::InterfaceKind::kUsb:
      state.usb = 1;
      if (UsbBind() != 0) return -47;
      break;
    case qdv::InterfaceKind::kSerial: {
      int32_t code = SerialOpen(text);
      if (code != 0) return code - 32;
      state.serial = 1;
      break;
    }
    case qdv::InterfaceKind::kPs2:
      break;
    case qdv::InterfaceKind::kUnknown:
      state.result_text = "Unknown interface!";
      return -10;
  }
  state.record[0] = '\0';
  return 0;
}

int32_t CloseInterface() {
  OperationLog().Write("CloseInterface\n");
  LibraryState& state = State();
  int32_t usb_result = 0;
  if (state.usb) usb_result = UsbRelease();
  if (state.serial) {
    int32_t result = SerialClose();
    if (result != 0) state.result_text += " (close failed).";
    return result;
  }
  return usb_result;
}

void AbandonOperation() {
  LibraryState& state = State();
  StopTimer();
  CloseKeyboard();
  CloseInterface();
  state.download_progress = nullptr;
  state.upload_progress = nullptr;
  if (state.record != nullptr) {
    strncpy(state.record, "internal error: operation abandoned",
            kRecordSize - 1);
    state.record[kRecordSize - 1] = '\0';
  }
  state.record = nullptr;
}

}  // namespace qdvi32
