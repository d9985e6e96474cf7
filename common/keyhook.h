// Exports of the USB keyboard-hook service (the library whose path the
// registry value "KeyhookPath" names; ours is libkeyhook-virtual.so) and the
// named objects through which it hands key codes to its receivers.
//
// The USB transport library loads the service by path, binds the five
// functions by name, calls InitKeyhook, registers itself with
// InsertKeyboard, sends bytes to the keyboard with qdv_command and takes the
// keyboard's codes from the shared memory "OposSharedMemory" whenever one of
// the manual-reset events "KeyboardHookEventDown" / "KeyboardHookEventUp" is
// signalled.
//
// The hand-over of one code (down and up work alike, each with its own
// fields and event):
//   receiver: if pending == 1, reset the event (it is the last taker);
//             atomically decrement pending; yield until pending == 0;
//             take the low byte of code; ack := 1. (Taking the byte
//             before acknowledging it means a reply is queued by the time
//             the service's qdv_command, waiting for the ack, returns.)
//   service:  code := v; ack := 0; pending := receivers + 1; set event;
//             when pending is 1 (every receiver took it) reset the event,
//             pending := 0 (the receivers go on), wait for ack == 1.
// The service counting itself as the last taker keeps two receivers that
// wake together from both reading 2, leaving the event set and taking the
// code twice.
// A key-down code 0xFC stands for the byte 0x00 and 0xFD for 0x80; a key-up
// code v is taken as v | 0x80.
#ifndef QDV_COMMON_KEYHOOK_H_
#define QDV_COMMON_KEYHOOK_H_

#include <stdint.h>

#include "calling_convention.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KEYHOOK_SHARED_MEMORY_NAME "OposSharedMemory"
#define KEYHOOK_EVENT_DOWN_NAME "KeyboardHookEventDown"
#define KEYHOOK_EVENT_UP_NAME "KeyboardHookEventUp"

// Byte offsets of the 32-bit little-endian fields in the shared memory.
enum {
  KEYHOOK_SHARED_MEMORY_SIZE = 1408,
  KEYHOOK_UP_PENDING = 844,
  KEYHOOK_UP_CODE = 848,
  KEYHOOK_UP_ACK = 852,
  KEYHOOK_DOWN_PENDING = 856,
  KEYHOOK_DOWN_CODE = 860,
  KEYHOOK_DOWN_ACK = 864,
  // The service's own: how many receivers are registered, over all
  // processes. Receivers never touch it.
  KEYHOOK_RECEIVERS = 868
};

enum { KEYHOOK_ESCAPE_ZERO = 0xFC, KEYHOOK_ESCAPE_HIGH = 0xFD };

// Results of qdv_command (low byte): 0 = the keyboard took the byte.
enum {
  KEYHOOK_COMMAND_TAKEN = 0x00,
  KEYHOOK_COMMAND_NO_ANSWER = 0x01,  // no keyboard, or the hook is not active
  KEYHOOK_COMMAND_RESEND = 0xFE      // the keyboard asks for the byte again
};

// Non-zero: the hook is installed and the keyboard can be reached. Calling
// it while already active changes nothing and returns non-zero again.
QDV_EXPORT int32_t QDV_STDCALL InitKeyhook(void);
// Non-zero: released (also when nothing was initialised).
QDV_EXPORT int32_t QDV_STDCALL ReleaseKeyhook(void);
// Sends |count| bytes to the keyboard; what they make the keyboard send is
// handed to the receivers before this returns. Result: KEYHOOK_COMMAND_*,
// the first that is not TAKEN.
QDV_EXPORT int32_t QDV_STDCALL qdv_command(const uint8_t* bytes,
                                           uint32_t count);
// Registers / unregisters one receiver of the calling process. Result 1, or
// 0 when the process had no registration left to remove (or the shared
// memory cannot be had).
QDV_EXPORT int32_t QDV_STDCALL InsertKeyboard(void);
QDV_EXPORT int32_t QDV_STDCALL DeleteKeyboard(void);

typedef int32_t(QDV_STDCALL* InitKeyhookProc)(void);
typedef int32_t(QDV_STDCALL* ReleaseKeyhookProc)(void);
typedef int32_t(QDV_STDCALL* QdvCommandProc)(const uint8_t*, uint32_t);
typedef int32_t(QDV_STDCALL* InsertKeyboardProc)(void);
typedef int32_t(QDV_STDCALL* DeleteKeyboardProc)(void);

#ifdef __cplusplus
}
#endif

#endif  // QDV_COMMON_KEYHOOK_H_
