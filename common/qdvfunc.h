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
// The keyboard language: the keyboard types its card, barcode and key lock
// data as keystrokes of its own layout, and the library reads them back
// through the layout of the language it is set to. That language must be
// the keyboard's (the LANG of its keytable, or the virtual keyboard's
// `language=`): the library starts in GR (1), and a US keyboard's barcode
// "ZY-0042/A" read as GR comes out "YZ_0042-A". A program sets it once with
// qdv_set_language (0 US, 1 GR, 2 FR, 3 UK, 4 SG, 5 SF, 6 IT, 7 SP) before
// its data arrives.
//
// Opens nest: the interface library opens and closes this library around
// each of its operations that waits for typed replies (qdv_snd_cmd, a
// download, an upload, a header read), in the same process and so on the
// same instance. The hook stays until the close that matches the first
// open, and such an inner open and close leave the program's hook,
// callbacks and language as they were.
//
// Buffers handed out (the six data buffers and the capture buffer, 512
// bytes each) belong to the library and stay valid while it is loaded.
// Callbacks are called on the application's thread with one 32-bit count;
// what a callback throws ends inside the library.
//
// Results: a byte, 0 = success and non-zero = failure, unless the comment
// at the export says otherwise. Nothing is thrown: a failure inside the
// library ends the call with the export's failure value (1 for the byte
// results unless said otherwise).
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
// 0 = the hook is installed (by this open or an earlier one); 1 = it could
// not be.
QDV_EXPORT uint8_t QDV_STDCALL qdv_open(void);
// 0 = this open is closed (the last close removes the hook); 1 = nothing was
// open, or the hook could not be removed. Ends a capture in progress.
QDV_EXPORT uint8_t QDV_STDCALL qdv_close(void);
// 0 = "qdvi32.dll" bound (also when it was already); 1..12 = the number of
// the first function it lacks; 99 = it cannot be loaded.
QDV_EXPORT uint8_t QDV_STDCALL load_qdvi32(void);
// 0 = released (also when nothing was held); 1 = failure.
QDV_EXPORT int32_t QDV_STDCALL unload_qdvi32(void);
// "AUTO", "USB", "2000", "NT", "W95", "W98", "ME" (leading characters).
// The result of qdvi32's qdv_set_interface (0 = selected); 1 for another
// name, or when "qdvi32.dll" cannot be bound.
QDV_EXPORT uint8_t QDV_STDCALL qdv_set_interface(const char* name);

// The message loop on Linux (not in the Windows set): the descriptor that
// polls readable whenever the calling thread has a keystroke, a timer or a
// message due, and the call that dispatches everything due now (returns the
// number of items dispatched). Both work on the calling thread's queue:
// call them on the thread that called qdv_open. The descriptor may also
// wake when nothing turns out to be due; a dispatch then returns 0. Both
// return -1 on failure.
QDV_EXPORT int32_t QDV_STDCALL qdv_event_fd(void);
QDV_EXPORT int32_t QDV_STDCALL qdv_dispatch(void);

// Hook and raw capture.
// The hook procedure qdv_open installs: 1 = the keystroke is swallowed,
// 0 = it goes on to the application; a negative code is passed down the
// chain and its result returned.
QDV_EXPORT intptr_t QDV_STDCALL KeybrdHook(int code, uintptr_t wparam,
                                           intptr_t lparam);
QDV_EXPORT void QDV_STDCALL CaptureTimerProc(void* window, uint32_t message,
                                             uintptr_t id, uint32_t time);
// Arms a capture of `target` scancodes with a time-out of ten time units at
// first and one unit after each captured key (0 = none). 0 = armed, always
// (1 only if the library failed inside).
QDV_EXPORT int32_t QDV_STDCALL qdv_capture_data(int32_t target,
                                                int32_t second,
                                                uint32_t time_unit_ms);
// Not 0 = success: 0 while a capture is in progress, 1 when none is.
QDV_EXPORT uint8_t QDV_STDCALL qdv_captured(void);
QDV_EXPORT uint8_t* QDV_STDCALL qdv_get_data_capture(void);
// 0 = registered; 1 = the library is not opened.
QDV_EXPORT uint8_t QDV_STDCALL qdv_callback_data_capture(QdvCallback fn);

// Peripheral readers: EF and one command byte each. 0 = both accepted;
// 1 = failure.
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

// The six data buffers (types 1..6), their characters (0 for a position
// outside 0..511) and their callbacks (0 = registered; 1 = the library is
// not opened; null stops the calls).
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
// 0 = open; 1 = the clear sequence was refused (the display stays closed).
QDV_EXPORT uint8_t QDV_STDCALL qdv_display_open(void);
// 0 = closed; 1 = it was not open.
QDV_EXPORT uint8_t QDV_STDCALL qdv_display_close(void);
// Row 1..rows: text from column `value`; row 0 (or above the rows in use):
// a command word with `value` as its parameter. 0 = done; 1 = the display
// is not open, or a word was refused.
QDV_EXPORT uint8_t QDV_STDCALL qdv_display(const char* text, uint8_t row,
                                           int32_t value);
QDV_EXPORT uint8_t QDV_STDCALL qdv_vba_display(uint8_t row, int32_t value,
                                               const char* text);
// 0 = all sent; otherwise the refused byte's result (1 when no command
// could begin).
QDV_EXPORT uint8_t QDV_STDCALL qdv_display_data(const char* text);
// 0 = registered; 1 = the library is not opened.
QDV_EXPORT uint8_t QDV_STDCALL qdv_callback_displaycomplete(QdvCallback fn);
QDV_EXPORT void QDV_STDCALL TimerProc(void* window, uint32_t message,
                                      uintptr_t id, uint32_t time);
QDV_EXPORT void QDV_STDCALL KeyTimerProc(void* window, uint32_t message,
                                         uintptr_t id, uint32_t time);
QDV_EXPORT void QDV_STDCALL RefreshTimerProc(void* window, uint32_t message,
                                             uintptr_t id, uint32_t time);

// Keyboard language 0..7 (US, GR, FR, UK, SG, SF, IT, SP); see above.
// 0 = set; 1 = a number above 7 (as a byte), the language unchanged.
QDV_EXPORT uint8_t QDV_STDCALL qdv_set_language(uint32_t language);
// Not a result code: the current language, 1 (GR) until one is set.
QDV_EXPORT uint8_t QDV_STDCALL qdv_get_language(void);

// Device commands. 0 = accepted; 1 = failure (tracks above 7, an LED state
// other than 0..2).
QDV_EXPORT uint8_t QDV_STDCALL qdv_beep(void);
QDV_EXPORT uint8_t QDV_STDCALL qdv_fat_finger_on(void);
QDV_EXPORT uint8_t QDV_STDCALL qdv_fat_finger_off(void);
QDV_EXPORT uint8_t QDV_STDCALL qdv_msr_set_tracks(uint32_t tracks);
QDV_EXPORT uint8_t QDV_STDCALL qdv_msr_set_leds(uint32_t state);
QDV_EXPORT uint8_t QDV_STDCALL qdv_msr_cancel_read(void);
QDV_EXPORT uint8_t QDV_STDCALL qdv_msr_delete_data(void);
// 0 = all accepted; otherwise the refused byte's result (1 when no command
// could begin).
QDV_EXPORT uint8_t QDV_STDCALL qdv_barcode_data(const char* text);
QDV_EXPORT uint8_t QDV_STDCALL qdv_barcode_config(const char* text);
// One byte to the keyboard itself: 0 = acknowledged; 1 = not.
QDV_EXPORT uint8_t QDV_STDCALL sendbyte(uint32_t byte);
// One byte over the command channel: 0 = accepted. The command is left
// begun; the next command ends it.
QDV_EXPORT uint8_t QDV_STDCALL qdv_snd_data(uint32_t byte);
// Not 0 = success: 1 = every byte acknowledged (an empty text too);
// 0 = gave up after 100 tries without progress.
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
typedef uint8_t(QDV_STDCALL* QdvDisplayProc)(const char*, uint8_t, int32_t);

#ifdef __cplusplus
}
#endif

#endif  // QDV_COMMON_QDVFUNC_H_
