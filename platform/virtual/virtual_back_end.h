// The virtual back end of hardware.h, the default: the objects registered in
// virtual_hardware.h (the virtual keyboard of vkbd/, or a test's own peer)
// serve the named devices, the controller ports and the in-process serial
// line; nothing holds a PS/2 port, the keyboard types into the hook chain
// itself, and the USB keyboard-hook service is libkeyhook-virtual.so beside
// the USB transport library. The named objects of one virtual keyboard are
// scoped by its state file (keyboard_state_path.h), so two keyboards of one
// user never meet.
//
// A program that opens the device service library gets the default keyboard
// plugged in then (AttachKeyboard), control socket included, as a real
// keyboard is there from the start; any other program gets it at its first
// look for hardware.
//
// Internal to libqdvplatform.so. Thread: any.
#ifndef QDV_PLATFORM_VIRTUAL_VIRTUAL_BACK_END_H_
#define QDV_PLATFORM_VIRTUAL_VIRTUAL_BACK_END_H_

#include "platform/hardware.h"

namespace platform {

Hardware& VirtualBackEnd();

}  // namespace platform

#endif  // QDV_PLATFORM_VIRTUAL_VIRTUAL_BACK_END_H_
