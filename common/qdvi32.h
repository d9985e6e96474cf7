// Exports of the keyboard interface library "qdvi32.dll" (libqdvi32.so).
//
// The library reaches a programmable keyboard over one of its paths (the
// PS/2 paths of the three Windows families, a serial port, USB) and offers
// one set of operations over all of them: download or refresh a binary
// keytable, upload it, read the keyboard's 8-byte header record, send raw
// command bytes, and the single requests of the NT 4.0 keyboard device.
//
// Callers load the library by name, look the exports up by name and free it
// after the command. Every operation runs to its end on the calling thread,
// which must pump its message queue (platform/msgloop.h): the library waits
// by dispatching that thread's messages. One operation at a time; the
// library keeps its selection state (interface, `new mode`, block counter)
// for as long as it stays loaded.
//
// The caller's record: a writable buffer of at least 256 bytes that holds
// the interface string ("AT", "USB", "COM1", "COM2:19200,N,8", with " CHECK"
// or " NOCHECK") on entry and the result text on return. Results are the
// codes below; nothing is thrown.
//
// Both libraries export a `qdv_set_interface` of their own. A file that
// binds the other library by name and includes qdvfunc.h as well defines
// QDV_QDVI32_NO_PROTOTYPES first: it then gets the constants and the
// pointer types without the prototypes.
#ifndef QDV_COMMON_QDVI32_H_
#define QDV_COMMON_QDVI32_H_

#include <stdint.h>

#include "calling_convention.h"
#include "qdvc32.h"  // ProgressProc

#ifdef __cplusplus
extern "C" {
#endif

// The caller's record is at least this long; the window program uses 260.
enum { QDVI32_RECORD_SIZE = 256 };
// qdv_snd_cmd's buffer: the command in, the answer out.
enum { QDVI32_COMMAND_BUFFER_SIZE = 257 };

// Result codes of qdv_download and qdv_refresh (qdv_upload and the others
// share the negative set-up codes).
enum {
  QDVI32_NO_FILE = -1,            // "no file specified"
  QDVI32_TRANSFER_FAILED = -5,    // the transfer's message
  QDVI32_BAD_FILE = -6,           // "qdv fileformat invalid"
  QDVI32_FILE_NOT_FOUND = -7,     // "qdv file not found"
  QDVI32_UNKNOWN_INTERFACE = -10, // "Unknown interface!"
  QDVI32_SERIAL_BASE = -32,       // serial set-up code 1..9 - 32
  QDVI32_USB_UNAVAILABLE = -47    // the USB transport could not be opened
};

#ifndef QDV_QDVI32_NO_PROTOTYPES

// Interface numbers: 0 automatic, 1 Windows 95/98 (controller ports), 2 NT
// 4.0 ("\\.\KEYBOARD"), 3 Windows 2000/XP ("\\.\ZarnQdvDrv"), 4 USB.
QDV_EXPORT int32_t QDV_STDCALL qdv_set_interface(uint32_t number);
QDV_EXPORT uint8_t QDV_STDCALL qdv_get_interface(void);
QDV_EXPORT uint8_t QDV_STDCALL qdv_chk_interface(void);
QDV_EXPORT uint8_t QDV_STDCALL qdv_echo_check(void);

// One byte over the chosen path (qdv_snd_interface: the indicator tunnel on
// the controller ports; qdv_snd_direct: the byte as it is). 0 = acknowledged.
QDV_EXPORT uint8_t QDV_STDCALL qdv_snd_interface(uint32_t byte);
QDV_EXPORT uint8_t QDV_STDCALL qdv_snd_direct(uint32_t byte);
// Sends *count bytes of `buffer` (at most 257 are ever read or written);
// on the serial path the answer comes back in `buffer` and *count. 0, the
// failing byte's code, or a negative interface set-up code.
QDV_EXPORT int32_t QDV_STDCALL qdv_snd_cmd(int32_t* count, uint8_t* buffer,
                                           char* record);

// The keyboard's first 8 memory bytes: 0 = read, 1 = not, negative = an
// interface set-up code.
QDV_EXPORT int32_t QDV_STDCALL get_qdv_header(uint8_t* header, char* record);

QDV_EXPORT int32_t QDV_STDCALL qdv_refresh(const char* path, char* record,
                                           int32_t refresh_end,
                                           uint32_t fill_byte,
                                           ProgressProc progress);
QDV_EXPORT int32_t QDV_STDCALL qdv_download(const char* path, char* record,
                                            ProgressProc progress);
// The keytable length (above 255), 0 with a text, or a negative code.
QDV_EXPORT int32_t QDV_STDCALL qdv_upload(const char* path, char* record,
                                          ProgressProc progress);

// The USB transport library "QDVUSB.DLL" handed on, bound on demand.
// qdv_close_USB releases the binding: 0, also when nothing was bound.
// qdv_clear_USB empties its receive queue: 0, or 1 when it cannot be bound.
// qdv_read_USB reads one byte, waiting up to 10000 ms whatever its
// argument: the byte, or 0 when none came or it cannot be bound.
// qdv_get_block_USB reads up to `count` bytes into `buffer` within
// `timeout_ms`: the transport's status (0 = bytes stored), 1 when it
// cannot be bound.
QDV_EXPORT uint8_t QDV_STDCALL qdv_close_USB(void);
QDV_EXPORT uint8_t QDV_STDCALL qdv_clear_USB(void);
QDV_EXPORT uint8_t QDV_STDCALL qdv_read_USB(uint32_t unused);
QDV_EXPORT uint8_t QDV_STDCALL qdv_get_block_USB(uint8_t* buffer,
                                                 int32_t count,
                                                 uint32_t timeout_ms);

// The library's wait timers (thread timers without a window).
QDV_EXPORT void QDV_STDCALL TimeoutTimerProc(void* window, uint32_t message,
                                             uintptr_t id, uint32_t time);
QDV_EXPORT void QDV_STDCALL UploadTimerProc(void* window, uint32_t message,
                                            uintptr_t id, uint32_t time);

// The NT 4.0 keyboard device, one request per call.
QDV_EXPORT int32_t QDV_STDCALL vdd_translate_on(void);
QDV_EXPORT int32_t QDV_STDCALL vdd_translate_off(void);
QDV_EXPORT int32_t QDV_STDCALL vdd_kbd_capture(void);
QDV_EXPORT int32_t QDV_STDCALL vdd_kbd_release(void);
QDV_EXPORT int32_t QDV_STDCALL vdd_kbd_clr(void);
QDV_EXPORT uint32_t QDV_STDCALL vdd_EF_available(void);
QDV_EXPORT uint8_t QDV_STDCALL vdd_EF_get(void);
QDV_EXPORT int32_t QDV_STDCALL vdd_sendbyte(uint32_t byte);

#endif  // QDV_QDVI32_NO_PROTOTYPES

// Pointer types for callers that bind by name.
typedef int32_t(QDV_STDCALL* QdvSetInterfaceProc)(uint32_t);
typedef uint8_t(QDV_STDCALL* QdvByteProc)(void);
typedef uint8_t(QDV_STDCALL* QdvSendProc)(uint32_t);
typedef int32_t(QDV_STDCALL* QdvSndCmdProc)(int32_t*, uint8_t*, char*);
typedef int32_t(QDV_STDCALL* GetQdvHeaderProc)(uint8_t*, char*);
typedef int32_t(QDV_STDCALL* QdvRefreshProc)(const char*, char*, int32_t,
                                             uint32_t, ProgressProc);
typedef int32_t(QDV_STDCALL* QdvDownloadProc)(const char*, char*,
                                              ProgressProc);
typedef int32_t(QDV_STDCALL* QdvUploadProc)(const char*, char*, ProgressProc);
typedef int32_t(QDV_STDCALL* VddRequestProc)(void);
typedef uint32_t(QDV_STDCALL* VddAvailableProc)(void);
typedef uint8_t(QDV_STDCALL* VddGetProc)(void);
typedef uint8_t(QDV_STDCALL* QdvCloseUsbProc)(void);
typedef uint8_t(QDV_STDCALL* QdvClearUsbProc)(void);
typedef uint8_t(QDV_STDCALL* QdvReadUsbProc)(uint32_t);
typedef uint8_t(QDV_STDCALL* QdvGetBlockUsbProc)(uint8_t*, int32_t, uint32_t);
typedef int32_t(QDV_STDCALL* VddSendByteProc)(uint32_t);

#ifdef __cplusplus
}
#endif

#endif  // QDV_COMMON_QDVI32_H_
