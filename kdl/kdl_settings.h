// The settings of kdl: the record KdlSettings and how ".\kdl.ini" (kdl.ini
// in the current folder) fills it together with the texts of the file field
// and the interface box.
//
// The file is read with the Windows profile rules of the host layer
// (platform/profile.h) and never written. The reads run in a fixed order,
// each storing its result at once, so a later read overrides an earlier one
// and a default "current value" is what the earlier reads left:
//   [UPLOAD] UPLOAD, [AUTOLOAD] AUTOLOAD, [FILE] FILE, [INTERFACE] INTERFACE,
// then, only for a section that holds at least one key, first [Version3]
// and then [KDL], each with UPLOAD, Autoload, File, Interface,
// RefreshMemory and RefreshValue. RefreshValue keeps the low 8 bits of the
// integer read (256 gives 0, -1 gives 255). A missing or unreadable file
// leaves every value at its default; there is no message.
//
// Pure apart from reading the file; any thread.
#ifndef QDV_KDL_KDL_SETTINGS_H_
#define QDV_KDL_KDL_SETTINGS_H_

#include <cstdint>
#include <string>

#include "platform/profile.h"

namespace kdl {

// Held for the life of the program; all 0 before the settings are read.
struct KdlSettings {
  int32_t upload = 0;          // non-zero: the upload button is shown
  int32_t autoload = 0;        // non-zero: the automatic run is pending or under way
  int32_t refresh_memory = 0;  // non-zero: the download button refreshes
  uint8_t refresh_value = 0;   // the fill byte handed to the refresh
};

// The name the settings file is looked for under, in the current folder.
inline constexpr char kSettingsFileName[] = "kdl.ini";

// Reads `ini` into `settings`, and into the texts of the file field and the
// interface box, which hold their current texts on entry.
void ReadKdlSettings(const platform::Profile& ini, KdlSettings* settings, std::string* file_text,
                     std::string* interface_text);

}  // namespace kdl

#endif  // QDV_KDL_KDL_SETTINGS_H_
