// The exports of selection, the command channel, detection and the NT 4.0
// device requests. Each is a thin shell over the library's own functions,
// run guarded: nothing thrown inside leaves an export, which then gives its
// failure value. Nothing here calls an export of this library.
#include "common/qdvi32.h"
#include "platform/export_guard.h"
#include "qdvi32/byte_path.h"
#include "qdvi32/library_timer.h"
#include "qdvi32/command_sender.h"
#include "qdvi32/interface_selection.h"
#include "qdvi32/keyboard_detection.h"
#include "qdvi32/library_state.h"
#include "qdvi32/nt4_device.h"
#include "qdvi32/operation_log.h"

using namespace qdvi32;

extern "C" {

QDV_EXPORT int32_t QDV_STDCALL qdv_set_interface(uint32_t number) {
  return platform::CallGuarded<int32_t>(1, [number] {
    // Only the low byte counts: 0x104 selects USB as 4 does.
    const uint8_t n = static_cast<uint8_t>(number);
    OperationLog().Write("qdv_set_interface %02X \n", n);
    return SetInterface(n);
  });
}

QDV_EXPORT uint8_t QDV_STDCALL qdv_get_interface(void) {
  return platform::CallGuarded<uint8_t>(0, [] {
    OperationLog().Write("qdv_get_interface \n");
    const BytePath* path = ChoosePath(PathUse::kSelection);
    return path ? path->number() : uint8_t{0};
  });
}

QDV_EXPORT uint8_t QDV_STDCALL qdv_chk_interface(void) {
  return platform::CallGuarded<uint8_t>(1, [] {
    OperationLog().Write("qdv_chk_interface \n");
    const BytePath* path = ChoosePath(PathUse::kSelection);
    return path ? path->Check() : uint8_t{1};
  });
}

QDV_EXPORT uint8_t QDV_STDCALL qdv_echo_check(void) {
  return platform::CallGuarded<uint8_t>(1, [] {
    ChooseAutomaticallyIfNeeded();
    OperationLog().Write("qdv_chk_interface \n");
    const BytePath* path = ChoosePath(PathUse::kSelection);
    return path && path->probed_by_echo_check() ? path->Check() : uint8_t{0};
  });
}

QDV_EXPORT uint8_t QDV_STDCALL qdv_snd_interface(uint32_t byte) {
  return platform::CallGuarded<uint8_t>(
      1, [byte] { return SendInterface(static_cast<uint8_t>(byte)); });
}

QDV_EXPORT uint8_t QDV_STDCALL qdv_snd_direct(uint32_t byte) {
  return platform::CallGuarded<uint8_t>(
      1, [byte] { return SendDirect(static_cast<uint8_t>(byte)); });
}

QDV_EXPORT int32_t QDV_STDCALL qdv_snd_cmd(int32_t* count, uint8_t* buffer,
                                           char* record) {
  return GuardedOperation<int32_t>(
      1, [&] { return SendCommand(count, buffer, record); });
}

QDV_EXPORT void QDV_STDCALL TimeoutTimerProc(void* window, uint32_t message,
                                             uintptr_t id, uint32_t time) {
  platform::CallGuarded([&] { TimeoutTimer(window, message, id, time); });
}

QDV_EXPORT void QDV_STDCALL UploadTimerProc(void* window, uint32_t message,
                                            uintptr_t id, uint32_t time) {
  platform::CallGuarded([&] { UploadTimer(window, message, id, time); });
}

// The device requests: -1 (the device could not be opened), no reply, or
// nothing sent, when anything was thrown.
QDV_EXPORT int32_t QDV_STDCALL vdd_translate_on(void) {
  return platform::CallGuarded<int32_t>(-1, VddTranslateOn);
}
QDV_EXPORT int32_t QDV_STDCALL vdd_translate_off(void) {
  return platform::CallGuarded<int32_t>(-1, VddTranslateOff);
}
QDV_EXPORT int32_t QDV_STDCALL vdd_kbd_capture(void) {
  return platform::CallGuarded<int32_t>(-1, VddCapture);
}
QDV_EXPORT int32_t QDV_STDCALL vdd_kbd_release(void) {
  return platform::CallGuarded<int32_t>(-1, VddRelease);
}
QDV_EXPORT int32_t QDV_STDCALL vdd_kbd_clr(void) {
  return platform::CallGuarded<int32_t>(-1, VddClear);
}
QDV_EXPORT uint32_t QDV_STDCALL vdd_EF_available(void) {
  return platform::CallGuarded<uint32_t>(0, VddReplyAvailable);
}
QDV_EXPORT uint8_t QDV_STDCALL vdd_EF_get(void) {
  return platform::CallGuarded<uint8_t>(0xFF, VddGetReply);
}
QDV_EXPORT int32_t QDV_STDCALL vdd_sendbyte(uint32_t byte) {
  return platform::CallGuarded<int32_t>(0, [byte] { return VddSendByte(byte); });
}

}  // extern "C"
