#include "qdvfunc/keyboard_hook.h"

#include <type_traits>

#include "platform/export_guard.h"
#include "platform/keyboard.h"
#include "platform/log.h"
#include "qdvfunc/display_link.h"
#include "qdvfunc/service_lifecycle.h"

namespace qdvfunc {

// Neither object has work to do when the library goes away, so they need no
// destructor: the unload guard of the lifecycle may still reach them while
// the library's statics are being destroyed.
static_assert(std::is_trivially_destructible_v<ScancodeTranslator>);
static_assert(std::is_trivially_destructible_v<DataCapture>);

ScancodeTranslator& Translator() {
  static ScancodeTranslator translator;
  return translator;
}

DataCapture& Capture() {
  static DataCapture capture(&Translator(), &CaptureTimeout);
  return capture;
}

uint8_t Captured() {
  if (!Capture().capturing()) return 1;
  platform::LogFile().Write("%s QDVFUNC.DLL qdv_captured \n");
  return 0;
}

// The host layer calls the two procedures below from inside a pump, which
// may be another library's (the interface library's waits): nothing thrown
// inside them goes further (an application's callback is caught where it
// is called, application_callback.h). A keystroke whose handling failed
// goes on to the application.
intptr_t QDV_STDCALL HookProcedure(int code, uintptr_t wparam,
                                   intptr_t lparam) {
  return platform::CallGuarded<intptr_t>(0, [&]() -> intptr_t {
    if (code < 0) {
      return platform::CallNextKeyboardHook(InstalledHook(), code, wparam,
                                            lparam);
    }
    DisplayKeystroke();
    return Capture().OnKeystroke(static_cast<uint32_t>(lparam)) ? 1 : 0;
  });
}

void QDV_STDCALL CaptureTimeout(platform::WindowHandle, uint32_t, uintptr_t,
                                uint32_t) {
  platform::CallGuarded([] { Capture().CaptureTimedOut(); });
}

}  // namespace qdvfunc
