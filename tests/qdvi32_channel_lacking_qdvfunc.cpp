// A stand-in for the device service library that lacks one export: built
// twice, without qdv_beep (QDV_LACKING_BEEP) and without qdv_capture_data
// (QDV_LACKING_CAPTURE), and copied beside a test program as "QDVFUNC.DLL".
// What it does have opens, registers and captures nothing, successfully.
#include <stdint.h>

#include "common/calling_convention.h"

#define PLAIN(name) \
  extern "C" QDV_EXPORT uint8_t QDV_STDCALL name(void) { return 0; }

PLAIN(load_qdvi32)
PLAIN(unload_qdvi32)
PLAIN(qdv_msr_autoinput_on)
PLAIN(qdv_msr_autoinput_off)
PLAIN(qdv_msr_read_data)
PLAIN(qdv_fc_autoinput_on)
PLAIN(qdv_fc_autoinput_off)
PLAIN(qdv_fc_read_data)
PLAIN(qdv_kl_autoinput_on)
PLAIN(qdv_kl_autoinput_off)
PLAIN(qdv_kl_read_data)
PLAIN(qdv_bar_autoinput_on)
PLAIN(qdv_bar_autoinput_off)
PLAIN(qdv_bar_read_data)
PLAIN(qdv_kvk_mode2)
PLAIN(qdv_kvk_mode1)
PLAIN(qdv_kvk_read_data)
PLAIN(qdv_display_data)
#ifndef QDV_LACKING_BEEP
PLAIN(qdv_beep)
#endif
PLAIN(qdv_open)
PLAIN(qdv_close)
PLAIN(qdv_msr_get_track1)
PLAIN(qdv_msr_get_track2)
PLAIN(qdv_msr_get_track3)
PLAIN(qdv_msr_callback_track1)
PLAIN(qdv_msr_callback_track2)
PLAIN(qdv_msr_callback_track3)
PLAIN(qdv_get_barcode)
PLAIN(qdv_get_keylock)
PLAIN(qdv_get_functioncard)
PLAIN(qdv_callback_barcode)
PLAIN(qdv_callback_keylock)
PLAIN(qdv_callback_functioncard)
PLAIN(qdv_display_open)
PLAIN(qdv_display)
PLAIN(qdv_callback_displaycomplete)
PLAIN(qdv_display_close)
PLAIN(qdv_msr_delete_data)
PLAIN(qdv_barcode_data)
PLAIN(qdv_barcode_config)
PLAIN(sendbyte)
PLAIN(qdv_get_language)
PLAIN(qdv_vba_display)
PLAIN(qdv_captured)

extern "C" QDV_EXPORT uint8_t QDV_STDCALL qdv_set_language(uint32_t) {
  return 0;
}

using Callback = void(QDV_STDCALL*)(int32_t);
extern "C" QDV_EXPORT uint8_t QDV_STDCALL
qdv_callback_data_capture(Callback) {
  return 0;
}

static uint8_t capture_buffer[512];
extern "C" QDV_EXPORT uint8_t* QDV_STDCALL qdv_get_data_capture(void) {
  return capture_buffer;
}

#ifndef QDV_LACKING_CAPTURE
extern "C" QDV_EXPORT int32_t QDV_STDCALL qdv_capture_data(int32_t, int32_t,
                                                           uint32_t) {
  return 0;
}
#endif
