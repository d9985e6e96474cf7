#include "qdvi32/capture_wait.h"

#include "qdvi32/captured_code_mask.h"
#include "qdvi32/library_state.h"
#include "qdvi32/library_timer.h"
#include "qdvi32/operation_log.h"
#include "qdvi32/service_binding.h"

namespace qdvi32 {

bool ArmCapture(uint32_t t) {
  LibraryState& state = State();
  state.data_received = 0;
  state.wait_length_ms = 10 * t;
  const ServiceFunctions& service = Service();
  if (service.qdv_callback_data_capture == nullptr ||
      service.qdv_capture_data == nullptr) {
    return false;
  }
  service.qdv_callback_data_capture(CaptureCallback);
  return service.qdv_capture_data(1, 0, t) == 0;
}

uint8_t WaitForCapture() {
  LibraryState& state = State();
  platform::LogFile log = CurrentFolderLog();
  StartTimer(state.wait_length_ms, UploadTimer);
  log.Write("%s DLLUPLOAD: Receive_char\n");
  DispatchUntil([] { return State().data_received != 0; });
  log.Write("%s DLLUPLOAD: receive_char TimeoutTimer = %i bData_Received = %i\n",
            static_cast<int>(state.timer), static_cast<int>(state.data_received));
  StopTimer();
  if (!state.data_received) {
    CaptureMask().Nothing();
    return 0;
  }
  const ServiceFunctions& service = Service();
  const uint8_t* captured =
      service.qdv_get_data_capture ? service.qdv_get_data_capture() : nullptr;
  const uint8_t value = captured ? captured[0] : 0;
  log.Write("%s DLLUPLOAD: Data Received %s\n",
            LoggedCode(value, CaptureMask().Hide(value)).c_str());
  return value;
}

uint8_t CaptureWait(uint32_t t) {
  if (!ArmCapture(t)) return 0;
  return WaitForCapture();
}

void QDV_STDCALL CaptureCallback(int32_t count) {
  LibraryState& state = State();
  state.data_received = 1;
  CurrentFolderLog().Write("%s DLLUPLOAD: DataCapture\n");
  state.captured_count = count;
}

}  // namespace qdvi32
