// GetModuleVersionText: the "FileVersion" of one program file of the tool
// set, as the information dialog shows it, or the fixed text that says why
// there is none.
//
// A name that holds "DLL" (in any case) is a library: it is loaded by the
// host layer's search for Windows names (platform/module.h: "qdvc32.dll" is
// libqdvc32.so beside the program) to learn its path, which runs its
// initialisation and release like any other load, and released at once.
// Any other name is a program file: "kdl.exe" is the file "kdl" (".exe"
// dropped) in the running program's folder, else in the current folder, as
// Windows looked for a program's file in its folder first. The version
// record of that file (platform/version.h) is then read; the string shown
// is the FileVersion of the record's first translation (German, code page
// 04E4; the USB library's 04B0).
//
// The texts, in the order in which they can arise:
//   "Can't find DLL (or sub-DLL)!"   the library, or one it needs, won't load
//   "No DLL information available!"  the loaded library has no path
//   "DLL info empty!"                no such file, or a file without a record
//   "Can't read version info!"       a file that cannot be read as a program
//   "Can't decode version info!"     a record that is not sound
//   "Language error - 0"             a record without a translation entry
//   "Unknown string (FileVersion)!"  no FileVersion for the first translation
//
// Thread: the GUI thread (it loads libraries, which must be loaded and
// released on the thread that uses them).
#ifndef QDV_KDL_MODULE_VERSION_H_
#define QDV_KDL_MODULE_VERSION_H_

#include <string>

namespace kdl {

inline constexpr char kCantFindDll[] = "Can't find DLL (or sub-DLL)!";
inline constexpr char kNoDllInformation[] = "No DLL information available!";
inline constexpr char kDllInfoEmpty[] = "DLL info empty!";
inline constexpr char kCantReadVersion[] = "Can't read version info!";
inline constexpr char kCantDecodeVersion[] = "Can't decode version info!";
inline constexpr char kLanguageError[] = "Language error - ";
inline constexpr char kUnknownFileVersion[] = "Unknown string (FileVersion)!";

// The tool set's five program files, in the order the information dialog
// shows them.
inline constexpr const char* kToolSetFiles[] = {"kdl.exe", "qdvc32.dll", "qdvi32.dll",
                                                "qdvfunc.dll", "qdvusb.dll"};
static_assert(sizeof kToolSetFiles / sizeof kToolSetFiles[0] == 5);

// The text for `file_name` (UTF-8), by the rules above.
std::string GetModuleVersionText(const std::string& file_name);

}  // namespace kdl

#endif  // QDV_KDL_MODULE_VERSION_H_
