// The exports of the customer display: calls into customer_display.h inside
// platform::CallGuarded, so nothing thrown there (a failed allocation, the
// completion callback) reaches the caller, which gets 1 instead.
#include "common/qdvfunc.h"
#include "platform/export_guard.h"
#include "qdvfunc/customer_display.h"

using platform::CallGuarded;

extern "C" {

uint8_t QDV_STDCALL qdv_display_open(void) {
  return CallGuarded<uint8_t>(1, &qdvfunc::DisplayOpen);
}

uint8_t QDV_STDCALL qdv_display_close(void) {
  return CallGuarded<uint8_t>(1, &qdvfunc::DisplayClose);
}

uint8_t QDV_STDCALL qdv_display(const char* text, uint8_t row, int32_t value) {
  return CallGuarded<uint8_t>(
      1, [=] { return qdvfunc::DisplayWrite(text, row, value); });
}

// The same call with its arguments in the order Visual Basic passes them.
uint8_t QDV_STDCALL qdv_vba_display(uint8_t row, int32_t value,
                                   const char* text) {
  return CallGuarded<uint8_t>(
      1, [=] { return qdvfunc::DisplayWrite(text, row, value); });
}

uint8_t QDV_STDCALL qdv_display_data(const char* text) {
  return CallGuarded<uint8_t>(1, [text] { return qdvfunc::DisplayData(text); });
}

uint8_t QDV_STDCALL qdv_callback_displaycomplete(QdvCallback fn) {
  return CallGuarded<uint8_t>(
      1, [fn] { return qdvfunc::SetDisplayCompleteCallback(fn); });
}

// The procedures the display installs are guarded themselves; these are the
// same procedures under their exported names.
void QDV_STDCALL TimerProc(void* window, uint32_t message, uintptr_t id,
                           uint32_t time) {
  qdvfunc::RefreshTick(window, message, id, time);
}

void QDV_STDCALL KeyTimerProc(void* window, uint32_t message, uintptr_t id,
                              uint32_t time) {
  qdvfunc::KeyPauseEnd(window, message, id, time);
}

void QDV_STDCALL RefreshTimerProc(void* window, uint32_t message, uintptr_t id,
                                  uint32_t time) {
  qdvfunc::FullRedraw(window, message, id, time);
}

}  // extern "C"
