// Exports of the USB transport library "QDVUSB.DLL" (libqdvusb.so).
//
// The library moves bytes to and from a keyboard attached by USB through an
// outside keyboard-hook service (common/keyhook.h), whose library path is
// the registry value "KeyhookPath" under
// HKEY_LOCAL_MACHINE\SOFTWARE\ZARN\Keyboard\usb (the section of that name
// in qdv.ini). Bytes go out one at a time through the service; the
// keyboard's key-down and key-up codes come back through the service's
// shared memory and events into a receive queue of the library, as make
// codes and break codes (bit 7 set).
//
// Loading binds the service, maps its shared memory "OposSharedMemory" and
// opens its two events; when any of that fails the load fails, and nothing
// is said in words. Under [hardware] backend=virtual with no "KeyhookPath"
// configured the service is libkeyhook-virtual.so beside this library.
//
// Every export uses the caller-cleans-up convention and returns one byte,
// 0 for success. Meant for one calling thread at a time; a worker thread of
// the library, started by Open_USB and stopped by Close_USB (or by the
// unload), fills the receive queue.
#ifndef QDV_COMMON_QDVUSB_H_
#define QDV_COMMON_QDVUSB_H_

#include <stdint.h>

#include "calling_convention.h"

#ifdef __cplusplus
extern "C" {
#endif

// The registry key and value that name the keyboard-hook service.
#define QDVUSB_KEYHOOK_KEY "SOFTWARE\\ZARN\\Keyboard"
#define QDVUSB_KEYHOOK_SUBKEY "\\usb"
#define QDVUSB_KEYHOOK_VALUE "KeyhookPath"
// The value's buffer, terminator included: a longer path cannot be read.
enum { QDVUSB_KEYHOOK_PATH_SIZE = 256 };

#ifndef QDV_QDVUSB_NO_PROTOTYPES

// Arms the service's hook, registers this library as a receiver of key
// codes and starts the worker. 0 = open (also when it already was); 1 = the
// hook could not be armed.
QDV_EXPORT uint8_t QDV_CDECL Open_USB(void);
// Stops the worker (always), unregisters and releases the hook. 0 =
// released; 1 = the hook was not armed, or the service refused to release.
QDV_EXPORT uint8_t QDV_CDECL Close_USB(void);
// Re-arms the hook (released first if armed); leaves the worker and the
// registration alone. 0 = armed; 1 = failure.
QDV_EXPORT uint8_t QDV_CDECL Check_USB(void);
// Empties the receive queue; 0.
QDV_EXPORT uint8_t QDV_CDECL Clear_USB(void);
// Takes up to `count` bytes from the receive queue into `buffer`, waiting
// until they are all there or `timeout_ms` (scaled by QDV_TIME_SCALE) has
// passed. 0 = at least one byte stored (the caller is not told how many);
// 1 = none stored, and then buffer[0] is 0 (unless `buffer` is null).
// Count 0, time-out 0 or a hook not armed give 1 at once.
QDV_EXPORT uint8_t QDV_CDECL readdata_USB(uint8_t* buffer, uint32_t count,
                                          uint32_t timeout_ms);
// Sends the low byte of `byte` to the keyboard, arming the hook first if
// needed: the low byte of the service's result (0 = taken); 1 when the hook
// cannot be armed.
QDV_EXPORT uint8_t QDV_CDECL snddata_USB(uint32_t byte);

#endif  // QDV_QDVUSB_NO_PROTOTYPES

typedef uint8_t(QDV_CDECL* UsbPlainProc)(void);
typedef uint8_t(QDV_CDECL* UsbReadProc)(uint8_t*, uint32_t, uint32_t);
typedef uint8_t(QDV_CDECL* UsbSendProc)(uint32_t);

#ifdef __cplusplus
}
#endif

#endif  // QDV_COMMON_QDVUSB_H_
