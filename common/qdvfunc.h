// Exports of the device service library "QDVFUNC.DLL" (libqdvfunc.so).
//
// A point-of-sale application (and the interface library, for the
// keyboard's typed replies) loads this library by name. It installs a
// keyboard hook that finds the keyboard's peripheral data (magnetic stripe
// tracks, barcodes, key lock, function cards) in the keystroke stream and
// hands it to the application, drives the customer display, translates
// scancodes per keyboard language and sends device commands. Every command
// byte goes out through "qdvi32.dll", which this library loads at its first
// command.
//
// Threads and the message loop: the library has no threads. Its hook and
// its timers run on the application's thread, inside that thread's message
// loop. On Linux the loop is the host layer's (platform/msgloop.h); a
// program with a loop of its own (Qt, glib, poll) watches the descriptor of
// qdv_event_fd and calls qdv_dispatch whenever it is readable. A program
// that pumps nothing gets no callbacks, as on Windows.
//
// Buffers handed out (the six data buffers and the capture buffer, 512
// bytes each) belong to the library and stay valid while it is loaded.
// Callbacks are called on the application's thread with one 32-bit count.
// Results: one byte, 0 = success, unless said otherwise; nothing is thrown.
//
// Both libraries export a `qdv_set_interface` of their own. A file that
// binds the other library by name and includes qdvi32.h as well defines
// QDV_QDVFUNC_NO_PROTOTYPES first: it then gets the constants and the
// pointer types without the prototypes.
#ifndef QDV_COMMON_QDVFUNC_H_
#define QDV_COMMON_QDVFUNC_H_

#include <stdint.h>

#include "calling_convention.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { QDVFUNC_BUFFER_SIZE = 512 };

// A data or capture callback: the number of bytes stored (0 when a capture
// timed out).
typedef void(QDV_STDCALL* QdvCallback)(int32_t count);

#ifndef QDV_QDVFUNC_NO_PROTOTYPES

// Lifecycle and binding.
QDV_EXPORT uint8_t QDV_STDCALL qdv_open(void);
QDV_EXPORT uint8_t QDV_STDCALL qdv_close(void);
QDV_EXPORT uint8_t QDV_STDCALL load_qdvi32(void);
QDV_EXPORT int32_t QDV_STDCALL unload_qdvi32(void);
// "AUTO", "USB", "2000", "NT", "W95", "W98", "ME" (leading characters).
QDV_EXPORT uint8_t QDV_STDCALL qdv_set_interface(const char* name);

// The message loop on Linux (not in the Windows set): the descriptor that
// polls readable whenever the calling thread has a keystroke, a timer or a
// message due, and the call that dispatches everything due now (returns the
// number of items dispatched). Both work on the calling thread's queue:
// call them on the thread that called qdv_open.
QDV_EXPORT int32_t QDV_STDCALL qdv_event_fd(void);
QDV_EXPORT int32_t QDV_STDCALL qdv_dispatch(void);

// Hook and raw capture.
QDV_EXPORT intptr_t QDV_STDCALL KeybrdHook(int code, uintptr_t wparam,
                                           intptr_t lparam);
QDV_EXPORT void QDV_STDCALL CaptureTimerProc(void* window, uint32_t message,
                                             uintptr_t id, uint32_t time);
QDV_EXPORT int32_t QDV_STDCALL qdv_capture_data(int32_t target,
                                                int32_t second,
                                                uint32_t time_unit_ms);
QDV_EXPORT uint8_t QDV_STDCALL qdv_captured(void);
QDV_EXPORT uint8_t* QDV_STDCALL qdv_get_data_capture(void);
QDV_EXPORT uint8_t QDV_STDCALL qdv_callback_data_capture(QdvCallback fn);

// Peripheral readers: EF and one command byte each.
QDV_EXPORT uint8_t QDV_STDCALL qdv_msr_autoinput_on(void);
QDV_EXPORT uint8_t QDV_STDCALL qdv_msr_autoinput_off(void);
QDV_EXPORT uint8_t QDV_STDCALL qdv_msr_read_data(void);
QDV_EXPORT uint8_t QDV_STDCALL qdv_fc_autoinput_on(void);
QDV_EXPORT uint8_t QDV_STDCALL qdv_fc_autoinput_off(void);
QDV_EXPORT uint8_t QDV_STDCALL qdv_fc_read_data(void);
QDV_EXPORT uint8_t QDV_STDCALL qdv_kl_autoinput_on(void);
QDV_EXPORT uint8_t QDV_STDCALL qdv_kl_autoinput_off(void);
QDV_EXPORT uint8_t QDV_STDCALL qdv_kl_read_data(void);
QDV_EXPORT uint8_t QDV_STDCALL qdv_bar_autoinput_on(void);
QDV_EXPORT uint8_t QDV_STDCALL qdv_bar_autoinput_off(void);
QDV_EXPORT uint8_t QDV_STDCALL qdv_bar_read_data(void);
QDV_EXPORT uint8_t QDV_STDCALL qdv_kvk_mode1(void);
QDV_EXPORT uint8_t QDV_STDCALL qdv_kvk_mode2(void);
QDV_EXPORT uint8_t QDV_STDCALL qdv_kvk_read_data(void);

// The six data buffers (types 1..6) and their characters.
QDV_EXPORT uint8_t* QDV_STDCALL qdv_msr_get_track1(void);
QDV_EXPORT uint8_t* QDV_STDCALL qdv_msr_get_track2(void);
QDV_EXPORT uint8_t* QDV_STDCALL qdv_msr_get_track3(void);
QDV_EXPORT uint8_t* QDV_STDCALL qdv_get_barcode(void);
QDV_EXPORT uint8_t* QDV_STDCALL qdv_get_keylock(void);
QDV_EXPORT uint8_t* QDV_STDCALL qdv_get_functioncard(void);
QDV_EXPORT uint8_t QDV_STDCALL qdv_get_char_track1(int32_t position);
QDV_EXPORT uint8_t QDV_STDCALL qdv_get_char_track2(int32_t position);
QDV_EXPORT uint8_t QDV_STDCALL qdv_get_char_track3(int32_t position);
QDV_EXPORT uint8_t QDV_STDCALL qdv_get_char_barcode(int32_t position);
QDV_EXPORT uint8_t QDV_STDCALL qdv_get_char_keylock(int32_t position);
QDV_EXPORT uint8_t QDV_STDCALL qdv_get_char_functioncard(int32_t position);
QDV_EXPORT uint8_t QDV_STDCALL qdv_msr_callback_track1(QdvCallback fn);
QDV_EXPORT uint8_t QDV_STDCALL qdv_msr_callback_track2(QdvCallback fn);
QDV_EXPORT uint8_t QDV_STDCALL qdv_msr_callback_track3(QdvCallback fn);
QDV_EXPORT uint8_t QDV_STDCALL qdv_callback_barcode(QdvCallback fn);
QDV_EXPORT uint8_t QDV_STDCALL qdv_callback_keylock(QdvCallback fn);
QDV_EXPORT uint8_t QDV_STDCALL qdv_callback_functioncard(QdvCallback fn);

// Customer display.
QDV_EXPORT uint8_t QDV_STDCALL qdv_display_open(void);
QDV_EXPORT uint8_t QDV_STDCALL qdv_display_close(void);
QDV_EXPORT uint8_t QDV_STDCALL qdv_display(const char* text, uint8_t row,
                                           int32_t value);
QDV_EXPORT uint8_t QDV_STDCALL qdv_vba_display(uint8_t row, int32_t value,
                                               const char* text);
QDV_EXPORT uint8_t QDV_STDCALL qdv_display_data(const char* text);
QDV_EXPORT uint8_t QDV_STDCALL qdv_callback_displaycomplete(QdvCallback fn);
QDV_EXPORT void QDV_STDCALL TimerProc(void* window, uint32_t message,
                                      uintptr_t id, uint32_t time);
QDV_EXPORT void QDV_STDCALL KeyTimerProc(void* window, uint32_t message,
                                         uintptr_t id, uint32_t time);
QDV_EXPORT void QDV_STDCALL RefreshTimerProc(void* window, uint32_t message,
                                             uintptr_t id, uint32_t time);

// Keyboard language 0..7 (US, GR, FR, UK, SG, SF, IT, SP).
QDV_EXPORT uint8_t QDV_STDCALL qdv_set_language(uint32_t language);
QDV_EXPORT uint8_t QDV_STDCALL qdv_get_language(void);

// Device commands.
QDV_EXPORT uint8_t QDV_STDCALL qdv_beep(void);
QDV_EXPORT uint8_t QDV_STDCALL qdv_fat_finger_on(void);
QDV_EXPORT uint8_t QDV_STDCALL qdv_fat_finger_off(void);
QDV_EXPORT uint8_t QDV_STDCALL qdv_msr_set_tracks(uint32_t tracks);
QDV_EXPORT uint8_t QDV_STDCALL qdv_msr_set_leds(uint32_t state);
QDV_EXPORT uint8_t QDV_STDCALL qdv_msr_cancel_read(void);
QDV_EXPORT uint8_t QDV_STDCALL qdv_msr_delete_data(void);
QDV_EXPORT uint8_t QDV_STDCALL qdv_barcode_data(const char* text);
QDV_EXPORT uint8_t QDV_STDCALL qdv_barcode_config(const char* text);
QDV_EXPORT uint8_t QDV_STDCALL sendbyte(uint32_t byte);
QDV_EXPORT uint8_t QDV_STDCALL qdv_snd_data(uint32_t byte);
QDV_EXPORT uint8_t QDV_STDCALL qdv_sendstring(const char* text);

#endif  // QDV_QDVFUNC_NO_PROTOTYPES

// Pointer types for callers that bind by name (the interface library).
typedef uint8_t(QDV_STDCALL* QdvfuncByteProc)(void);
typedef uint8_t(QDV_STDCALL* QdvSetLanguageProc)(uint32_t);
typedef uint8_t(QDV_STDCALL* QdvCallbackRegisterProc)(QdvCallback);
typedef int32_t(QDV_STDCALL* QdvCaptureDataProc)(int32_t, int32_t, uint32_t);
typedef uint8_t*(QDV_STDCALL* QdvGetDataCaptureProc)(void);
typedef int32_t(QDV_STDCALL* QdvEventFdProc)(void);
typedef int32_t(QDV_STDCALL* QdvDispatchProc)(void);

#ifdef __cplusplus
}
#endif

#endif  // QDV_COMMON_QDVFUNC_H_
