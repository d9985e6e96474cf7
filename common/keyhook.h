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
//             pending := 0 (the receivers go on), wait for ack == 1 (ours:
//             for every receiver's report, see below).
// The service counting itself as the last taker keeps two receivers that
// wake together from both reading 2, leaving the event set and taking the
// code twice.
// A key-down code 0xFC stands for the byte 0x00 and 0xFD for 0x80; a key-up
// code v is taken as v | 0x80.
//
// Those six fields (offsets 844-867) are all a receiver of any service
// relies on. The rest of the section is the service's own; ours keeps there
// (offsets 0-839 and 868-887) what it needs to hand over without idling:
//   - a table of its receivers' registrations, one slot each: the process
//     id, when that process started and its pid namespace, so a receiver
//     whose process ended (killed while it held the link) is no longer
//     counted, and a recycled pid is not taken for it;
//   - per direction the serial number of the current code;
//   - the mark KEYHOOK_SERVICE_MARK, which tells a receiver that this
//     service reads reports. A receiver that sees it claims the slot of its
//     process's registration (reporter := 1), and after each code it took
//     (byte handed on, ack written) stores the code's serial in its slot's
//     taken field and wakes the service (platform::WakeFieldWaiters); it also
//     wakes it after its decrement of pending, and the service wakes the
//     receivers after pending := 0. Then the service reuses the fields as
//     soon as every counted receiver has reported the code, instead of
//     after a safety pause (the acknowledgement shows only that one
//     receiver is done). While a counted receiver does not report (another
//     transport, a registration without a worker) the service falls back
//     to that pause after the first acknowledgement; a receiver that does
//     not see the mark reads and writes only the six fields.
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
  // The service's own part (see above). How many receivers are registered,
  // over all processes; receivers never touch it.
  KEYHOOK_RECEIVERS = 868,
  // KEYHOOK_MARK_VALUE while the service keeps the receiver table.
  KEYHOOK_SERVICE_MARK = 872,
  // Serial number of the current key-down / key-up code.
  KEYHOOK_DOWN_SERIAL = 876,
  KEYHOOK_UP_SERIAL = 880,
  // How many hand-overs ended without every counted receiver, since the
  // section was made.
  KEYHOOK_HANDOVER_TIMEOUTS = 884,
  // The receiver table: KEYHOOK_SLOTS slots of KEYHOOK_SLOT_SIZE bytes from
  // KEYHOOK_TABLE (below the transport's fields). Registrations beyond are
  // counted but not recorded.
  KEYHOOK_TABLE = 0,
  KEYHOOK_SLOT_SIZE = 40,
  KEYHOOK_SLOTS = 21
};

// The fields of a slot (byte offsets in it; 32-bit unless said).
enum {
  KEYHOOK_SLOT_STATE = 0,     // KEYHOOK_SLOT_FREE / _FILLING / _REGISTERED
  KEYHOOK_SLOT_PID = 4,       // the registering process
  KEYHOOK_SLOT_START = 8,     // 64-bit: its start, clock ticks after boot
  KEYHOOK_SLOT_PID_NS = 16,   // 64-bit: inode of its pid namespace
  KEYHOOK_SLOT_REPORTER = 24, // 1 while a receiver reports for it
  KEYHOOK_SLOT_DOWN_TAKEN = 28,  // serial of the last key-down code taken
  KEYHOOK_SLOT_UP_TAKEN = 32     // serial of the last key-up code taken
};
enum {
  KEYHOOK_SLOT_FREE = 0,
  KEYHOOK_SLOT_FILLING = 1,  // claimed, its fields being written
  KEYHOOK_SLOT_REGISTERED = 2
};

#define KEYHOOK_MARK_VALUE 0x52564451u  /* "QDVR" */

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

static_assert(KEYHOOK_TABLE + KEYHOOK_SLOTS * KEYHOOK_SLOT_SIZE <=
                  KEYHOOK_UP_PENDING,
              "the receiver table stays below the transport's fields");
static_assert(KEYHOOK_HANDOVER_TIMEOUTS + 4 <= KEYHOOK_SHARED_MEMORY_SIZE);
static_assert(KEYHOOK_SLOT_UP_TAKEN + 4 <= KEYHOOK_SLOT_SIZE &&
              KEYHOOK_SLOT_SIZE % 8 == 0);
#endif

#endif  // QDV_COMMON_KEYHOOK_H_
