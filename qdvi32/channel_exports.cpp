// The exports of selection, the command channel, detection and the NT 4.0
// device requests. Each is a thin shell over the library's own functions;
// nothing here throws, and nothing calls an export of this library.
#include "common/qdvi32.h"
#include "qdvi32/command_channel.h"
#include "qdvi32/command_sender.h"
#include "qdvi32/interface_selection.h"
#include "qdvi32/keyboard_detection.h"
#include "qdvi32/library_state.h"
#include "qdvi32/nt4_device.h"
#include "qdvi32/operation_log.h"

using namespace qdvi32;

extern "C" {

QDV_EXPORT int32_t QDV_STDCALL qdv_set_interface(uint32_t number) {
  // Only the low byte counts: 0x104 selects USB as 4 does.
  const uint8_t n = static_cast<uint8_t>(number);
  OperationLog().Write("qdv_set_interface %02X \n", n);
  return SetInterface(n);
}

QDV_EXPORT uint8_t QDV_STDCALL qdv_get_interface(void) {
  OperationLog().Write("qdv_get_interface \n");
  const LibraryState& state = State();
  if (state.w95) return 1;
  if (state.nt4) return 2;
  if (state.w2000) return 3;
  if (state.usb) return 4;
  return 0;
}

QDV_EXPORT uint8_t QDV_STDCALL qdv_chk_interface(void) {
  OperationLog().Write("qdv_chk_interface \n");
  const LibraryState& state = State();
  if (state.w95) return check_w95();
  if (state.nt4) return check_nt4();
  if (state.w2000) return 0;  // the filter driver path is not probed here
  if (state.usb) return CheckUsb();
  return 1;
}

QDV_EXPORT uint8_t QDV_STDCALL qdv_echo_check(void) {
  ChooseAutomaticallyIfNeeded();
  OperationLog().Write("qdv_chk_interface \n");
  const LibraryState& state = State();
  if (state.w95) return check_w95();
  if (state.nt4) return check_nt4();
  return 0;
}

QDV_EXPORT uint8_t QDV_STDCALL qdv_snd_interface(uint32_t byte) {
  return SendInterface(static_cast<uint8_t>(byte));
}

QDV_EXPORT uint8_t QDV_STDCALL qdv_snd_direct(uint32_t byte) {
  return SendDirect(static_cast<uint8_t>(byte));
}

QDV_EXPORT int32_t QDV_STDCALL qdv_snd_cmd(int32_t* count, uint8_t* buffer,
                                           char* record) {
  return SendCommand(count, buffer, record);
}

QDV_EXPORT void QDV_STDCALL TimeoutTimerProc(void* window, uint32_t message,
                                             uintptr_t id, uint32_t time) {
  TimeoutTimer(window, message, id, time);
}

QDV_EXPORT void QDV_STDCALL UploadTimerProc(void* window, uint32_t message,
                                            uintptr_t id, uint32_t time) {
  UploadTimer(window, message, id, time);
}

QDV_EXPORT int32_t QDV_STDCALL vdd_translate_on(void) {
  return VddTranslateOn();
}
QDV_EXPORT int32_t QDV_STDCALL vdd_translate_off(void) {
  return VddTranslateOff();
}
QDV_EXPORT int32_t QDV_STDCALL vdd_kbd_capture(void) { return VddCapture(); }
QDV_EXPORT int32_t QDV_STDCALL vdd_kbd_release(void) { return VddRelease(); }
QDV_EXPORT int32_t QDV_STDCALL vdd_kbd_clr(void) { return VddClear(); }
QDV_EXPORT uint32_t QDV_STDCALL vdd_EF_available(void) {
  return VddReplyAvailable();
}
QDV_EXPORT uint8_t QDV_STDCALL vdd_EF_get(void) { return VddGetReply(); }
QDV_EXPORT int32_t QDV_STDCALL vdd_sendbyte(uint32_t byte) {
  return VddSendByte(byte);
}

}  // extern "C"
