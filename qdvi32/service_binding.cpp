#include "qdvi32/service_binding.h"

#include <array>
#include <string>
#include <string_view>

#include "platform/module.h"
#include "platform/ui.h"
#include "qdvi32/byte_path.h"
#include "qdvi32/capture_wait.h"
#include "qdvi32/captured_code_mask.h"
#include "qdvi32/library_timer.h"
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

// The slots of the binding: every name looked up, the six called ones
// stored into `f`.
std::array<platform::ExportSlot, kBoundNames.size()> SlotsFor(
    ServiceFunctions* f) {
  std::array<platform::ExportSlot, kBoundNames.size()> slots;
  for (size_t i = 0; i < kBoundNames.size(); ++i)
    slots[i] = platform::LookUpOnly(kBoundNames[i]);
  const platform::ExportSlot called[] = {
      platform::BindTo("qdv_open", &f->qdv_open),
      platform::BindTo("qdv_close", &f->qdv_close),
      platform::BindTo("qdv_set_language", &f->qdv_set_language),
      platform::BindTo("qdv_callback_data_capture",
                       &f->qdv_callback_data_capture),
      platform::BindTo("qdv_capture_data", &f->qdv_capture_data),
      platform::BindTo("qdv_get_data_capture", &f->qdv_get_data_capture),
  };
  for (const platform::ExportSlot& slot : called)
    for (platform::ExportSlot& entry : slots)
      if (std::string_view(entry.name) == slot.name) entry = slot;
  return slots;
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
  const auto slots = SlotsFor(f);
  const bool walked = platform::BindExports(
      [&library](const char* name) { return library.Symbol(name); }, slots,
      [](size_t index) {
        int answer = platform::kIdOk;
        Box(std::string("Unable to get function ") + kBoundNames[index],
            "   Error     ", platform::MessageButtons::kOkCancel, &answer);
        return answer != platform::kIdOk;
      });
  return walked && AllCalledFunctionsBound(*f);
}

}  // namespace

const ServiceFunctions& Service() { return TheBinding().functions; }

int32_t OpenKeyboard() {
  CurrentFolderLog().Write(" OpenKeyboard \n,");
  CaptureMask().Reset();
  Binding& binding = TheBinding();
  if (!PathFor(PathUse::kSend).replies_typed() || binding.library.ok())
    return 0;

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
  if (!PathFor(PathUse::kSend).replies_typed()) return;
  Binding& binding = TheBinding();
  if (!binding.library.ok()) return;
  binding.functions.qdv_close();
  StopTimer();
  binding.functions = ServiceFunctions{};
  binding.library.Release();
}

}  // namespace qdvi32
