// The exports of lifecycle and binding, the message loop on Linux, the
// keyboard hook and raw capture, the peripheral data and the keyboard
// language. Each one forwards to the library's own C++ side inside
// platform::CallGuarded, so nothing thrown there (an application's callback,
// a failed allocation) reaches the caller: it gets the export's failure
// value instead.
#include "common/qdvfunc.h"
#include "platform/export_guard.h"
#include "qdvfunc/data_capture.h"
#include "qdvfunc/event_dispatch.h"
#include "qdvfunc/keyboard_hook.h"
#include "qdvfunc/peripheral_data.h"
#include "qdvfunc/qdvi32_binding.h"
#include "qdvfunc/service_lifecycle.h"

using platform::CallGuarded;
using qdvfunc::Capture;
using qdvfunc::DataType;
using qdvfunc::ReaderCommand;

namespace {

// load_qdvi32's answer when it fails as a whole.
constexpr uint8_t kNotLoadable = 99;

}  // namespace

extern "C" {

// --- Lifecycle and binding --------------------------------------------------

QDV_EXPORT uint8_t QDV_STDCALL qdv_open(void) {
  return CallGuarded<uint8_t>(1, &qdvfunc::OpenService);
}
QDV_EXPORT uint8_t QDV_STDCALL qdv_close(void) {
  return CallGuarded<uint8_t>(1, &qdvfunc::CloseService);
}
QDV_EXPORT uint8_t QDV_STDCALL load_qdvi32(void) {
  return CallGuarded<uint8_t>(kNotLoadable, &qdvfunc::LoadQdvi32);
}
QDV_EXPORT int32_t QDV_STDCALL unload_qdvi32(void) {
  return CallGuarded<int32_t>(1, &qdvfunc::UnloadQdvi32);
}
QDV_EXPORT uint8_t QDV_STDCALL qdv_set_interface(const char* name) {
  return CallGuarded<uint8_t>(
      1, [name] { return qdvfunc::SetInterfaceByName(name); });
}

// --- The message loop on Linux ----------------------------------------------

QDV_EXPORT int32_t QDV_STDCALL qdv_event_fd(void) {
  return CallGuarded<int32_t>(-1, &qdvfunc::EventDescriptor);
}
QDV_EXPORT int32_t QDV_STDCALL qdv_dispatch(void) {
  return CallGuarded<int32_t>(-1, &qdvfunc::DispatchDue);
}

// --- Hook and raw capture ---------------------------------------------------

// The procedures the library installs are guarded themselves; these are
// the same procedures under their exported names.
QDV_EXPORT intptr_t QDV_STDCALL KeybrdHook(int code, uintptr_t wparam,
                                           intptr_t lparam) {
  return qdvfunc::HookProcedure(code, wparam, lparam);
}
QDV_EXPORT void QDV_STDCALL CaptureTimerProc(void* window, uint32_t message,
                                             uintptr_t id, uint32_t time) {
  qdvfunc::CaptureTimeout(window, message, id, time);
}
QDV_EXPORT int32_t QDV_STDCALL qdv_capture_data(int32_t target,
                                                int32_t second,
                                                uint32_t time_unit_ms) {
  return CallGuarded<int32_t>(1, [=] {
    Capture().StartCapture(target, second, time_unit_ms);
    return 0;
  });
}
QDV_EXPORT uint8_t QDV_STDCALL qdv_captured(void) {
  return CallGuarded<uint8_t>(1, &qdvfunc::Captured);
}
QDV_EXPORT uint8_t* QDV_STDCALL qdv_get_data_capture(void) {
  return CallGuarded<uint8_t*>(
      nullptr, [] { return Capture().buffer(qdvfunc::kCaptureBuffer); });
}
QDV_EXPORT uint8_t QDV_STDCALL qdv_callback_data_capture(QdvCallback fn) {
  return CallGuarded<uint8_t>(
      1, [fn] { return qdvfunc::RegisterCaptureCallback(fn); });
}

// --- Peripheral readers -----------------------------------------------------

#define QDV_READER_EXPORT(name, command)                                  \
  QDV_EXPORT uint8_t QDV_STDCALL name(void) {                             \
    return CallGuarded<uint8_t>(                                          \
        1, [] { return qdvfunc::SendReaderCommand(command); });           \
  }
QDV_READER_EXPORT(qdv_msr_autoinput_on, ReaderCommand::kMsrAutoinputOn)
QDV_READER_EXPORT(qdv_msr_autoinput_off, ReaderCommand::kMsrAutoinputOff)
QDV_READER_EXPORT(qdv_msr_read_data, ReaderCommand::kMsrReadData)
QDV_READER_EXPORT(qdv_fc_autoinput_on, ReaderCommand::kFcAutoinputOn)
QDV_READER_EXPORT(qdv_fc_autoinput_off, ReaderCommand::kFcAutoinputOff)
QDV_READER_EXPORT(qdv_fc_read_data, ReaderCommand::kFcReadData)
QDV_READER_EXPORT(qdv_kl_autoinput_on, ReaderCommand::kKlAutoinputOn)
QDV_READER_EXPORT(qdv_kl_autoinput_off, ReaderCommand::kKlAutoinputOff)
QDV_READER_EXPORT(qdv_kl_read_data, ReaderCommand::kKlReadData)
QDV_READER_EXPORT(qdv_bar_autoinput_on, ReaderCommand::kBarAutoinputOn)
QDV_READER_EXPORT(qdv_bar_autoinput_off, ReaderCommand::kBarAutoinputOff)
QDV_READER_EXPORT(qdv_bar_read_data, ReaderCommand::kBarReadData)
QDV_READER_EXPORT(qdv_kvk_mode1, ReaderCommand::kKvkMode1)
QDV_READER_EXPORT(qdv_kvk_mode2, ReaderCommand::kKvkMode2)
QDV_READER_EXPORT(qdv_kvk_read_data, ReaderCommand::kKvkReadData)
#undef QDV_READER_EXPORT

// --- The six data buffers, their characters and callbacks -------------------

#define QDV_DATA_EXPORTS(get, get_char, callback, type)                    \
  QDV_EXPORT uint8_t* QDV_STDCALL get(void) {                              \
    return CallGuarded<uint8_t*>(nullptr,                                  \
                                 [] { return Capture().buffer(type); });   \
  }                                                                        \
  QDV_EXPORT uint8_t QDV_STDCALL get_char(int32_t position) {              \
    return CallGuarded<uint8_t>(                                           \
        0, [position] { return Capture().CharAt(type, position); });       \
  }                                                                        \
  QDV_EXPORT uint8_t QDV_STDCALL callback(QdvCallback fn) {                \
    return CallGuarded<uint8_t>(                                           \
        1, [fn] { return qdvfunc::RegisterDataCallback(type, fn); });      \
  }
QDV_DATA_EXPORTS(qdv_msr_get_track1, qdv_get_char_track1,
                 qdv_msr_callback_track1, qdvfunc::kTrack1)
QDV_DATA_EXPORTS(qdv_msr_get_track2, qdv_get_char_track2,
                 qdv_msr_callback_track2, qdvfunc::kTrack2)
QDV_DATA_EXPORTS(qdv_msr_get_track3, qdv_get_char_track3,
                 qdv_msr_callback_track3, qdvfunc::kTrack3)
QDV_DATA_EXPORTS(qdv_get_barcode, qdv_get_char_barcode, qdv_callback_barcode,
                 qdvfunc::kBarcode)
QDV_DATA_EXPORTS(qdv_get_keylock, qdv_get_char_keylock, qdv_callback_keylock,
                 qdvfunc::kKeylock)
QDV_DATA_EXPORTS(qdv_get_functioncard, qdv_get_char_functioncard,
                 qdv_callback_functioncard, qdvfunc::kFunctionCard)
#undef QDV_DATA_EXPORTS

// --- Keyboard language ------------------------------------------------------

QDV_EXPORT uint8_t QDV_STDCALL qdv_set_language(uint32_t language) {
  return CallGuarded<uint8_t>(
      1, [language] { return qdvfunc::Translator().SetLanguage(language); });
}
// A failure would answer 0xFF, which is no language.
QDV_EXPORT uint8_t QDV_STDCALL qdv_get_language(void) {
  return CallGuarded<uint8_t>(0xFF, [] {
    return static_cast<uint8_t>(qdvfunc::Translator().language());
  });
}

}  // extern "C"
