#include "qdvi32/command_channel.h"

#include <poll.h>

#include "qdvi32/controller_path.h"
#include "qdvi32/filter_driver_path.h"
#include "qdvi32/interface_selection.h"
#include "qdvi32/library_state.h"
#include "qdvi32/nt4_path.h"
#include "qdvi32/operation_log.h"
#include "qdvi32/serial_transport.h"
#include "qdvi32/service_binding.h"
#include "qdvi32/usb_binding.h"

namespace qdvi32 {

uint8_t SendInterface(uint8_t byte) {
  OperationLog().Write("snd_data2 %02X \n", byte);
  ChooseAutomaticallyIfNeeded();
  const LibraryState& state = State();
  uint8_t result = 0;
  if (state.serial) {
    result = SerialSendByte(byte);
  } else if (state.nt4) {
    result = Nt4Send(byte);
    OperationLog().Write("send NT %02XRet %02X\n", byte, result);
  } else if (state.usb) {
    result = UsbSendByte(byte);
    OperationLog().Write("%s send USB %02XRet %02X\n", byte, result);
  } else if (state.w2000) {
    result = FilterDriverSend(byte);
    OperationLog().Write("send XP %02XRet %02X\n", byte, result);
  } else {
    result = TunnelSend(byte);
  }
  return result;
}

// The other order: a USB or serial selection wins over the PS/2 flags.
uint8_t SendDirect(uint8_t byte) {
  OperationLog().Write("snd_data %02X\n", byte);
  ChooseAutomaticallyIfNeeded();
  const LibraryState& state = State();
  if (state.usb) return UsbSendByte(byte);
  if (state.serial) return SerialSendByte(byte);
  if (state.w2000) return FilterDriverSend(byte);
  if (state.nt4) return Nt4Send(byte);
  return ControllerWrite(byte);
}

void StopTimer() {
  LibraryState& state = State();
  if (state.timer != 0) platform::KillThreadTimer(nullptr, state.timer);
  state.timer = 0;
}

void StartTimer(uint32_t ms, platform::TimerProc proc) {
  StopTimer();
  State().timer = platform::SetThreadTimer(nullptr, 0, ms, proc);
}

void QDV_STDCALL TimeoutTimer(platform::WindowHandle, uint32_t, uintptr_t,
                              uint32_t) {
  StopTimer();
}

void QDV_STDCALL UploadTimer(platform::WindowHandle, uint32_t, uintptr_t,
                             uint32_t) {
  StopTimer();
}

void DispatchUntil(bool (*done)()) {
  // Sleeping on the queue's descriptor wakes for the timer, a keystroke or a
  // posted message; the bound only guards against a wake-up missed.
  constexpr int kLongestSleepMs = 10;
  while (State().timer != 0 && !done()) {
    platform::Message message;
    if (platform::PeekQueueMessage(&message)) {
      platform::DispatchQueueMessage(message);
      continue;
    }
    pollfd queue = {platform::event_fd(), POLLIN, 0};
    poll(&queue, 1, kLongestSleepMs);
  }
}

bool ArmCapture(uint32_t t) {
  LibraryState& state = State();
  state.data_received = 0;
  state.wait_length_ms = 10 * t;
  const ServiceFunctions& service = Service();
  if (service.qdv_callback_data_capture == nullptr ||
      service.qdv_capture_data == nullptr) {
    return false;  // the device service library is not bound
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
  if (!state.data_received) return 0;
  const ServiceFunctions& service = Service();
  const uint8_t* captured =
      service.qdv_get_data_capture ? service.qdv_get_data_capture() : nullptr;
  const uint8_t value = captured ? captured[0] : 0;
  log.Write("%s DLLUPLOAD: Data Received %02X\n", value);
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
