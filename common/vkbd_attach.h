// The virtual keyboard's attach export: how the host layer plugs the default
// virtual keyboard into a process that registered no hardware of its own.
//
// The host layer loads the virtual keyboard's library ("qdvvkbd") by name
// the first time it looks for hardware under the virtual back end, and calls
// this export once. It builds the keyboard from the [vkbd] settings and the
// state file they name and attaches it for the rest of the process.
//
// Result: 1 when a process keyboard is attached now (this call's or one the
// process attached itself), 0 when none could be built. Nothing is thrown.
// Thread: any thread; a second call returns at once.
#ifndef QDV_COMMON_VKBD_ATTACH_H_
#define QDV_COMMON_VKBD_ATTACH_H_

#include <stdint.h>

#include "common/calling_convention.h"

extern "C" {
QDV_EXPORT int32_t QDV_STDCALL qdv_vkbd_attach_process_keyboard(void);
}

using QdvVkbdAttachProcessKeyboardProc = int32_t(QDV_STDCALL*)(void);
inline constexpr char kVkbdLibraryName[] = "qdvvkbd";
inline constexpr char kAttachProcessKeyboardExport[] =
    "qdv_vkbd_attach_process_keyboard";

#endif  // QDV_COMMON_VKBD_ATTACH_H_
