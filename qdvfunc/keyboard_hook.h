// The library's keyboard hook and what it works on: the one translator and
// the one data capture of the process, the hook procedure that qdv_open
// installs, and the capture time-out's timer procedure.
//
// The hook procedure passes negative hook codes down the chain; every other
// call tells the customer display that a key came (its refresh waits for the
// key pause) and hands the keystroke to the data capture, whose answer
// (swallowed or not) it returns.
//
// The objects live from the library's load to its unload; their buffers are
// the ones the exports hand out. Thread: the application's thread, inside
// its message loop.
#ifndef QDV_QDVFUNC_KEYBOARD_HOOK_H_
#define QDV_QDVFUNC_KEYBOARD_HOOK_H_

#include <stdint.h>

#include "common/calling_convention.h"
#include "platform/msgloop.h"
#include "qdvfunc/data_capture.h"
#include "qdvfunc/scancode_translator.h"

namespace qdvfunc {

// The translator of the keyboard language (starts at GR, 1).
ScancodeTranslator& Translator();
// The frames, buffers, callbacks and raw capture.
DataCapture& Capture();

// qdv_captured: 0 while a capture is in progress (logged), 1 when none is.
uint8_t Captured();

// The procedure qdv_open installs (KeybrdHook).
intptr_t QDV_STDCALL HookProcedure(int code, uintptr_t wparam, intptr_t lparam);
// The capture time-out (CaptureTimerProc).
void QDV_STDCALL CaptureTimeout(platform::WindowHandle window, uint32_t message,
                                uintptr_t id, uint32_t time);

}  // namespace qdvfunc

#endif  // QDV_QDVFUNC_KEYBOARD_HOOK_H_
