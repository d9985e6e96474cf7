#include "qdvi32/service_binding.h"

#include <string.h>

#include <array>
#include <string>

#include "platform/module.h"
#include "platform/ui.h"
#include "qdvi32/command_channel.h"
#include "qdvi32/library_state.h"
#include "qdvi32/operation_log.h"

namespace qdvi32 {
namespace {

// Every name of the device service library the binding looks up, in the
// order it looks them up. Only the six of ServiceFunctions are ever called.
constexpr std::array<const char*, 48> kBoundNames = {
    "load_qdvi32",           "unload_qdvi32",
    "qdv_msr_autoinput_on",  "qdv_msr_autoinput_off",
    "qdv_msr_read_data",     "qdv_fc_autoinput_on",
    "qdv_fc_autoinput_off",  "qdv_fc_read_data",
    "qdv_kl_autoinput_on",   "qdv_kl_autoinput_off",
    "qdv_kl_read_data",      "qdv_bar_autoinput_on",
    "qdv_bar_autoinput_off", "qdv_bar_read_data",
    "qdv_kvk_mode2",         "qdv_kvk_mode1",
    "qdv_kvk_read_data",     "qdv_display_data",
    "qdv_beep",              "qdv_open",
    "qdv_close",             "qdv_msr_get_track1",
    "qdv_msr_get_track2",    "qdv_msr_get_track3",
    "qdv_msr_callback_track1", "qdv_msr_callback_track2",
    "qdv_msr_callback_track3", "qdv_get_barcode",
    "qdv_get_keylock",       "qdv_get_functioncard",
    "qdv_callback_barcode",  "qdv_callback_keylock",
    "qdv_callback_functioncard", "qdv_display_open",
    "qdv_display",           "qdv_callback_displaycomplete",
    "qdv_display_close",     "qdv_msr_delete_data",
    "qdv_barcode_data",      "qdv_barcode_config",
    "sendbyte",              "qdv_set_language",
    "qdv_get_language",      "qdv_vba_display",
    "qdv_callback_data_capture", "qdv_get_data_capture",
    "qdv_capture_data",      "qdv_captured",
};
static_assert(kBoundNames.size() == 48, "the binding looks up 48 names");

struct Binding {
  platform::Module library;
  ServiceFunctions functions;
};

Binding& TheBinding() {
  static Binding binding;
  return binding;
}

void Box(const std::string& text, const char* caption,
         platform::MessageButtons buttons, int* answer = nullptr) {
  int pressed = platform::ShowMessageBox(
      {.caption = caption, .text = text, .buttons = buttons});
  if (answer) *answer = pressed;
}

// Stores `address` when `name` is one of the six called functions.
void Keep(const char* name, void* address, ServiceFunctions* f) {
  auto is = [name](const char* other) { return strcmp(name, other) == 0; };
  if (is("qdv_open")) {
    f->qdv_open = reinterpret_cast<QdvfuncByteProc>(address);
  } else if (is("qdv_close")) {
    f->qdv_close = reinterpret_cast<QdvfuncByteProc>(address);
  } else if (is("qdv_set_language")) {
    f->qdv_set_language = reinterpret_cast<QdvSetLanguageProc>(address);
  } else if (is("qdv_callback_data_capture")) {
    f->qdv_callback_data_capture =
        reinterpret_cast<QdvCallbackRegisterProc>(address);
  } else if (is("qdv_capture_data")) {
    f->qdv_capture_data = reinterpret_cast<QdvCaptureDataProc>(address);
  } else if (is("qdv_get_data_capture")) {
    f->qdv_get_data_capture = reinterpret_cast<QdvGetDataCaptureProc>(address);
  }
}

bool AllCalledFunctionsBound(const ServiceFunctions& f) {
  return f.qdv_open && f.qdv_close && f.qdv_set_language &&
         f.qdv_callback_data_capture && f.qdv_capture_data &&
         f.qdv_get_data_capture;
}

// get_function_dll: looks every name up. A missing name asks the user: OK
// ends the binding as failed, Cancel goes on with the next name; a missing
// function this library calls fails the binding whichever is pressed.
bool get_function_dll(const platform::Module& library, ServiceFunctions* f) {
  *f = ServiceFunctions{};
  for (const char* name : kBoundNames) {
    void* address = library.Symbol(name);
    if (address == nullptr) {
      int answer = platform::kIdOk;
      Box(std::string("Unable to get function ") + name, "   Error     ",
          platform::MessageButtons::kOkCancel, &answer);
      if (answer == platform::kIdOk) return false;
      continue;
    }
    Keep(name, address, f);
  }
  return AllCalledFunctionsBound(*f);
}

}  // namespace

const ServiceFunctions& Service() { return TheBinding().functions; }

int32_t OpenKeyboard() {
  CurrentFolderLog().Write(" OpenKeyboard \n,");
  Binding& binding = TheBinding();
  if (State().serial || binding.library.ok()) return 0;

  binding.library = platform::Module::Load("QDVFUNC.DLL");
  if (!binding.library.ok()) {
    Box("Unable to load QDVFUNC.DLL ", "Error", platform::MessageButtons::kOk);
    return 16;
  }
  if (!get_function_dll(binding.library, &binding.functions)) {
    Box("get_function_dll() failed ", "Error", platform::MessageButtons::kOk);
    binding.functions = ServiceFunctions{};
    binding.library.Release();
    return 1;
  }

  int32_t result = 0;
  if (binding.functions.qdv_open() != 0) {
    Box("lpqdv_open() QDVFunction DLL failed ", "Error",
        platform::MessageButtons::kOk);
    result = 2;  // the library stays loaded until CloseKeyboard
  }
  binding.functions.qdv_set_language(1);
  binding.functions.qdv_callback_data_capture(CaptureCallback);
  return result;
}

void CloseKeyboard() {
  CurrentFolderLog().Write(" CloseKeyboard \n,");
  if (State().serial) return;
  Binding& binding = TheBinding();
  if (!binding.library.ok()) return;
  binding.functions.qdv_close();
  StopTimer();
  binding.functions = ServiceFunctions{};
  binding.library.Release();
}

}  // namespace qdvi32
