// Which virtual keyboard a process's settings name: its state file. One
// state file is one keyboard (vkbd/state_file.h); every process whose
// settings name the same file works on the same keyboard, and the named
// objects of its USB keyboard-hook service are that keyboard's alone
// (VirtualKeyboardScope).
//
//   [vkbd] state=PATH   a leading "~/" is the home folder; a relative path
//                       is taken from the current folder
//   default             $XDG_STATE_HOME/qdv/vkbd.state when XDG_STATE_HOME is
//                       an absolute path, else ~/.local/state/qdv/vkbd.state
//
// Thread: any; reads the environment and the file system.
#ifndef QDV_PLATFORM_VIRTUAL_KEYBOARD_STATE_PATH_H_
#define QDV_PLATFORM_VIRTUAL_KEYBOARD_STATE_PATH_H_

#include <string>

#include "common/calling_convention.h"
#include "platform/settings.h"

namespace platform {

// The default state file, as above.
QDV_EXPORT std::string DefaultVirtualKeyboardStatePath();

// The state file `settings` name.
QDV_EXPORT std::string VirtualKeyboardStatePath(const Settings& settings);

// Sixteen hex digits that stand for the keyboard of `state_path`: the same
// for every spelling of one file (a relative path, a linked folder, the
// file's own link), different for different files.
QDV_EXPORT std::string VirtualKeyboardScope(const std::string& state_path);

}  // namespace platform

#endif  // QDV_PLATFORM_VIRTUAL_KEYBOARD_STATE_PATH_H_
