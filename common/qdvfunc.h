// Exports of the device service library "QDVFUNC.DLL" (libqdvfunc.so): the
// reference a POS program is written against. docs/pos-developers.md walks
// from the first line of code to a tested till program; examples/ holds two
// (pos_events: C with a poll() loop, pos_till: Qt 6).
//
// What the library does: it installs a keyboard hook that finds the POS
// keyboard's reader data (magnetic stripe tracks 1-3, barcodes, key lock
// positions, function cards) in the keystroke stream, swallows it, and hands
// it to the program through a buffer and a callback per kind of data; it
// drives the customer display; it sends the keyboard's device commands
// (beeper, reader modes, LEDs, ...). Every command byte goes out through the
// interface library "qdvi32.dll", which this library loads from its own
// folder at its first command. The interface library loads this library in
// turn, for the keyboard's typed replies (see "Opens nest" below).
//
// LOADING. Load the library by name at run time (dlopen, or the host layer's
// platform::Module as "QDVFUNC.DLL") and look the exports up by name; the
// pointer types at the end of this file fit them. Include this header with
// QDV_QDVFUNC_NO_PROTOTYPES defined to get only the types and constants
// (needed beside qdvi32.h: both libraries export a qdv_set_interface of
// their own).
//
// THREADS AND THE LOOP. The library has no threads. Every export is called
// on the program's thread, the one that calls qdv_open, and the hook, the
// timers and every callback run on that thread, from inside the program's
// message loop. On Linux that loop is the host layer's: a program with a
// loop of its own (poll, Qt, glib) watches the descriptor of qdv_event_fd and
// calls qdv_dispatch whenever it is readable. A program that pumps nothing
// gets no callbacks and its customer display is never refreshed. A callback
// may call the library's exports (a beep for a scanned barcode is fine).
//
// THE KEYBOARD'S CODE PAGE. Every text the library hands out (the six data
// buffers) and every text it takes (qdv_display, qdv_display_data, the
// barcode strings) is in the keyboard's code page, 850 (DOS Latin 1), not
// UTF-8: "ü" is the byte 0x81, "£" 0x9C. Convert at the program's edge
// (iconv "CP850", as pos_events does).
//
// THE KEYBOARD LANGUAGE. The keyboard types its reader data as keystrokes
// of its own layout, and the library reads them back through the layout of
// the language it is set to. That language must be the keyboard's (the LANG
// of its keytable: bits 4-7 of byte 4 of the header that qdvi32's
// get_qdv_header reads; for the virtual keyboard its [vkbd] language= when
// that is set). The library starts in GR (1); a US keyboard's barcode
// "ZY-0042/A" read as GR comes out "YZ_0042-A", and the "=" of a track 2 is
// lost. Set it once with qdv_set_language (0 US, 1 GR, 2 FR, 3 UK, 4 SG,
// 5 SF, 6 IT, 7 SP) before the data comes.
//
// WHAT SURVIVES qdv_close. A close (the last one, see below) removes the
// hook and ends a raw capture in progress. It keeps: the registered
// callbacks (they are called again after the next qdv_open), the language,
// the six data buffers' contents, the binding of "qdvi32.dll" (until
// unload_qdvi32), the customer display's state (open or not, its screen,
// its settings and its three timers: close the display yourself with
// qdv_display_close). Registering callbacks needs the library opened.
//
// OPENS NEST. The interface library opens and closes this library around
// each of its operations that waits for typed replies (qdv_snd_cmd, a
// download, an upload, a header read), in the same process and so on the
// same instance. The hook stays until the close that matches the first open,
// and such an inner open and close leave the program's hook, callbacks,
// language and capture callback as they were.
//
// BUFFERS. The six data buffers and the capture buffer (512 bytes each)
// belong to the library and stay valid while it is loaded. A data buffer
// holds its last frame's text, zero-terminated (at most 511 characters),
// until the next frame of its kind starts; while a frame is coming in it
// holds the characters so far, not yet terminated. Read it in the callback.
//
// RESULTS. A byte, 0 = success and non-zero = failure, unless the comment at
// the export says otherwise. Nothing is thrown: a failure inside the library
// ends the call with the export's failure value (1 for the byte results
// unless said otherwise). What a callback throws ends inside the library.
//
// ON LINUX, WITHOUT A KEYBOARD. Under the host layer's virtual back end (the
// default) the keyboard is the virtual one, plugged into the program at its
// first keyboard command (a header read, qdv_display_open, qdv_beep, ...).
// From then on it listens on the user's control socket, and
// `qdv-vkbd swipe`, `scan`, `keylock` and `type` drive it from outside the
// program (README: "Driving a program's keyboard from outside").
#ifndef QDV_COMMON_QDVFUNC_H_
#define QDV_COMMON_QDVFUNC_H_

#include <stdint.h>

#include "calling_convention.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { QDVFUNC_BUFFER_SIZE = 512 };

// A data or capture callback, called on the program's thread: the number of
// bytes stored (the terminating zero not counted; 0 when a capture timed
// out).
typedef void(QDV_STDCALL* QdvCallback)(int32_t count);

#ifndef QDV_QDVFUNC_NO_PROTOTYPES

// ---- Lifecycle and binding ------------------------------------------------

// Installs the hook (the first open) and loads the modifier and lock keys'
// state from the system. 0 = the hook is installed (by this open or an
// earlier one); 1 = it could not be.
QDV_EXPORT uint8_t QDV_STDCALL qdv_open(void);
// 0 = this open is closed (the last close removes the hook); 1 = nothing was
// open, or the hook could not be removed. Ends a capture in progress; see
// "What survives qdv_close" above.
QDV_EXPORT uint8_t QDV_STDCALL qdv_close(void);
// Binds "qdvi32.dll" now instead of at the first command. 0 = bound (also
// when it already was); 1..12 = the number of the first function it lacks;
// 99 = it cannot be loaded.
QDV_EXPORT uint8_t QDV_STDCALL load_qdvi32(void);
// 0 = released (also when nothing was held); 1 = failure. The next command
// binds it again.
QDV_EXPORT int32_t QDV_STDCALL unload_qdvi32(void);
// Chooses the keyboard interface by name: "AUTO", "USB", "2000", "NT",
// "W95", "W98", "ME" (leading characters compared, so "NT4" is "NT"). The
// result of qdvi32's qdv_set_interface (0 = selected); 1 for another name,
// or when "qdvi32.dll" cannot be bound. Without it the first command picks
// the automatic interface.
QDV_EXPORT uint8_t QDV_STDCALL qdv_set_interface(const char* name);

// ---- The message loop (Linux) ---------------------------------------------

// The descriptor that polls readable whenever the calling thread has a
// keystroke, a timer or a message due; and the call that dispatches
// everything due now (the hook, the timers, the callbacks), returning the
// number of items dispatched. Both work on the calling thread's queue: call
// them on the thread that called qdv_open. The descriptor may also wake when
// nothing turns out to be due; a dispatch then returns 0. Both return -1 on
// failure. Do not close or read the descriptor.
QDV_EXPORT int32_t QDV_STDCALL qdv_event_fd(void);
QDV_EXPORT int32_t QDV_STDCALL qdv_dispatch(void);

// ---- Hook and raw capture -------------------------------------------------

// The hook procedure qdv_open installs (a program does not call it): 1 = the
// keystroke is swallowed, 0 = it goes on to the program; a negative code is
// passed down the chain and its result returned. Keystrokes outside the
// reader frames pass; inside a frame (and during a capture) all are
// swallowed.
QDV_EXPORT intptr_t QDV_STDCALL KeybrdHook(int code, uintptr_t wparam,
                                           intptr_t lparam);
QDV_EXPORT void QDV_STDCALL CaptureTimerProc(void* window, uint32_t message,
                                             uintptr_t id, uint32_t time);
// Arms a capture of `target` raw scancodes (the interface library's way of
// reading typed replies) with a time-out of ten time units at first and one
// unit after each captured key (0 = none); `second` has no effect. The
// capture callback gets the count, or 0 at the time-out. 0 = armed, always
// (1 only if the library failed inside).
QDV_EXPORT int32_t QDV_STDCALL qdv_capture_data(int32_t target,
                                                int32_t second,
                                                uint32_t time_unit_ms);
// Not a result code: 0 while a capture is in progress, 1 when none is.
QDV_EXPORT uint8_t QDV_STDCALL qdv_captured(void);
// The capture buffer: the scancodes captured so far.
QDV_EXPORT uint8_t* QDV_STDCALL qdv_get_data_capture(void);
// 0 = registered; 1 = the library is not opened.
QDV_EXPORT uint8_t QDV_STDCALL qdv_callback_data_capture(QdvCallback fn);

// ---- The readers ----------------------------------------------------------

// Each is EF and one command byte to the keyboard: a reader's automatic
// input on (it types its data at once: the default) or off (it holds the
// data until read_data asks for it), and the KVK reader's two modes. 0 =
// both bytes accepted; 1 = failure ("qdvi32.dll" not bound, or a byte
// refused: the command is then not completed).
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

// The six data buffers, by kind: track 1, 2, 3, barcode, key lock, function
// card (see "Buffers" above; text in the keyboard's code page).
QDV_EXPORT uint8_t* QDV_STDCALL qdv_msr_get_track1(void);
QDV_EXPORT uint8_t* QDV_STDCALL qdv_msr_get_track2(void);
QDV_EXPORT uint8_t* QDV_STDCALL qdv_msr_get_track3(void);
QDV_EXPORT uint8_t* QDV_STDCALL qdv_get_barcode(void);
QDV_EXPORT uint8_t* QDV_STDCALL qdv_get_keylock(void);
QDV_EXPORT uint8_t* QDV_STDCALL qdv_get_functioncard(void);
// Not a result code: the byte at `position` of that buffer; 0 for a
// position outside 0..511.
QDV_EXPORT uint8_t QDV_STDCALL qdv_get_char_track1(int32_t position);
QDV_EXPORT uint8_t QDV_STDCALL qdv_get_char_track2(int32_t position);
QDV_EXPORT uint8_t QDV_STDCALL qdv_get_char_track3(int32_t position);
QDV_EXPORT uint8_t QDV_STDCALL qdv_get_char_barcode(int32_t position);
QDV_EXPORT uint8_t QDV_STDCALL qdv_get_char_keylock(int32_t position);
QDV_EXPORT uint8_t QDV_STDCALL qdv_get_char_functioncard(int32_t position);
// The callback for each kind, called at the end of its frame with the
// number of characters. 0 = registered (a callback replaces the one before;
// null stops the calls); 1 = the library is not opened, nothing changed.
// Registrations stay across qdv_close and qdv_open.
QDV_EXPORT uint8_t QDV_STDCALL qdv_msr_callback_track1(QdvCallback fn);
QDV_EXPORT uint8_t QDV_STDCALL qdv_msr_callback_track2(QdvCallback fn);
QDV_EXPORT uint8_t QDV_STDCALL qdv_msr_callback_track3(QdvCallback fn);
QDV_EXPORT uint8_t QDV_STDCALL qdv_callback_barcode(QdvCallback fn);
QDV_EXPORT uint8_t QDV_STDCALL qdv_callback_keylock(QdvCallback fn);
QDV_EXPORT uint8_t QDV_STDCALL qdv_callback_functioncard(QdvCallback fn);

// ---- Customer display -----------------------------------------------------
//
// The program writes into the library's screen (7 rows of up to 49
// columns; 2 rows of 24 columns in use unless SETROW and SETCOLUM say
// otherwise) and a refresh timer sends what changed, a block of at most
// BLOCKSIZE (7) characters per row every BLOCKDELAY (20) ms, pausing while
// keys are typed closer together than KEYDELAY (5) ms. So the text shows a
// few dispatches after the call, not during it. Texts are in the keyboard's
// code page.
//
// The command words of qdv_display (row 0, or a row above those in use;
// `value` is the parameter; each word matches by its leading characters,
// case counts, and every word that matches acts, so "GERMANOFF" is GERMAN
// and then GERMANOFF):
//   CLEAR         clears the display and the whole screen
//   LINECLEAR     clears screen row `value` (1-7; another value: result 1)
//   SETROW        rows in use (0-5; others ignored)
//   SETCOLUM      columns in use (0-49; others ignored)
//   CURSORCOLUM, C_ROW     the display's cursor to row `value` (1 or 2)
//   CURSORROW, C_COLUM     the display's cursor to column `value` (1-64)
//   BLOCKSIZE, BLOCKDELAY, KEYDELAY   the refresh's pace (0 or more)
//   REFRESH       a full redraw every `value` seconds (0 = none)
//   OEMON, ANSITOOEM: text as it is; GERMAN, OEMOFF: German umlauts of
//   code page 1252 (0xC4 0xD6 0xDC 0xDF 0xE4 0xF6 0xFC) converted for the
//   display; OEMTOANSI, GERMANOFF: as it is
//   CURSORON, CURSOROFF, BLINKON, BLINKOFF, DISPLAYON, DISPLAYOFF
// The cursor words return 1 while a keyboard command is in progress.

// Clears the display and starts the refresh timer. 0 = open; 1 = the clear
// sequence was refused (the display stays closed). Opening an open display
// starts it over.
QDV_EXPORT uint8_t QDV_STDCALL qdv_display_open(void);
// Frees the screen and stops the display's timers (the text stays on the
// display). 0 = closed; 1 = it was not open.
QDV_EXPORT uint8_t QDV_STDCALL qdv_display_close(void);
// Row 1..rows in use: `text` into that screen row from column `value`
// (1-based); what passes the last column is dropped. Row 0 (or above the
// rows in use): `text` is a command word with `value` as its parameter (see
// above). 0 = done; 1 = the display is not open, or a word was refused.
QDV_EXPORT uint8_t QDV_STDCALL qdv_display(const char* text, uint8_t row,
                                           int32_t value);
// qdv_display with its arguments in the order Visual Basic programs used.
QDV_EXPORT uint8_t QDV_STDCALL qdv_vba_display(uint8_t row, int32_t value,
                                               const char* text);
// Sends `text` to the display at its cursor now, past the screen and the
// timer (which does not know of it). 0 = all sent; otherwise the refused
// byte's result (1 when no command could begin).
QDV_EXPORT uint8_t QDV_STDCALL qdv_display_data(const char* text);
// Called with 1 when a refresh has brought the whole screen onto the
// display. 0 = registered; 1 = the library is not opened.
QDV_EXPORT uint8_t QDV_STDCALL qdv_callback_displaycomplete(QdvCallback fn);
QDV_EXPORT void QDV_STDCALL TimerProc(void* window, uint32_t message,
                                      uintptr_t id, uint32_t time);
QDV_EXPORT void QDV_STDCALL KeyTimerProc(void* window, uint32_t message,
                                         uintptr_t id, uint32_t time);
QDV_EXPORT void QDV_STDCALL RefreshTimerProc(void* window, uint32_t message,
                                             uintptr_t id, uint32_t time);

// ---- Keyboard language ----------------------------------------------------

// 0..7 (US, GR, FR, UK, SG, SF, IT, SP); see "The keyboard language" above.
// 0 = set; 1 = a number above 7 (as a byte), the language unchanged.
QDV_EXPORT uint8_t QDV_STDCALL qdv_set_language(uint32_t language);
// Not a result code: the current language, 1 (GR) until one is set.
QDV_EXPORT uint8_t QDV_STDCALL qdv_get_language(void);

// ---- Device commands ------------------------------------------------------

// 0 = accepted by the keyboard; 1 = failure ("qdvi32.dll" not bound, a
// byte refused).
QDV_EXPORT uint8_t QDV_STDCALL qdv_beep(void);
QDV_EXPORT uint8_t QDV_STDCALL qdv_fat_finger_on(void);
QDV_EXPORT uint8_t QDV_STDCALL qdv_fat_finger_off(void);
// The card reader's tracks: bit 0 track 1, bit 1 track 2, bit 2 track 3.
// 1 also for a value above 7, with nothing sent.
QDV_EXPORT uint8_t QDV_STDCALL qdv_msr_set_tracks(uint32_t tracks);
// The card reader's LEDs, state 0, 1 or 2; 1 also for another state.
QDV_EXPORT uint8_t QDV_STDCALL qdv_msr_set_leds(uint32_t state);
QDV_EXPORT uint8_t QDV_STDCALL qdv_msr_cancel_read(void);
QDV_EXPORT uint8_t QDV_STDCALL qdv_msr_delete_data(void);
// Strings for the barcode input (in the keyboard's code page). 0 = all
// accepted; otherwise the refused byte's result (1 when no command could
// begin).
QDV_EXPORT uint8_t QDV_STDCALL qdv_barcode_data(const char* text);
QDV_EXPORT uint8_t QDV_STDCALL qdv_barcode_config(const char* text);
// One byte to the keyboard itself, past the command channel: 0 =
// acknowledged; 1 = not.
QDV_EXPORT uint8_t QDV_STDCALL sendbyte(uint32_t byte);
// One byte over the command channel: 0 = accepted. The command is left
// begun; the next command ends it.
QDV_EXPORT uint8_t QDV_STDCALL qdv_snd_data(uint32_t byte);
// Not 0 = success: 1 = every byte acknowledged (an empty text too);
// 0 = gave up after 100 tries without progress.
QDV_EXPORT uint8_t QDV_STDCALL qdv_sendstring(const char* text);

#endif  // QDV_QDVFUNC_NO_PROTOTYPES

// Pointer types for callers that bind by name.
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
