// The exports of the customer display: thin calls into customer_display.h.
#include "common/qdvfunc.h"
#include "qdvfunc/customer_display.h"

extern "C" {

uint8_t QDV_STDCALL qdv_display_open(void) { return qdvfunc::DisplayOpen(); }

uint8_t QDV_STDCALL qdv_display_close(void) { return qdvfunc::DisplayClose(); }

uint8_t QDV_STDCALL qdv_display(const char* text, uint8_t row, int32_t value) {
  return qdvfunc::DisplayWrite(text, row, value);
}

// The same call with its arguments in the order Visual Basic passes them.
uint8_t QDV_STDCALL qdv_vba_display(uint8_t row, int32_t value,
                                   const char* text) {
  return qdvfunc::DisplayWrite(text, row, value);
}

uint8_t QDV_STDCALL qdv_display_data(const char* text) {
  return qdvfunc::DisplayData(text);
}

uint8_t QDV_STDCALL qdv_callback_displaycomplete(QdvCallback fn) {
  return qdvfunc::SetDisplayCompleteCallback(fn);
}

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
