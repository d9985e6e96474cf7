// The keyboard interface library, "qdvi32.dll", loaded by name as the window
// program loads it for each of its keyboard commands, with the exports the
// device commands call bound by name. The library is never linked: a missing
// library or export is a failure the program reports, not a start-up error.
//
// Every call runs on the calling thread and waits by dispatching that
// thread's messages (common/qdvi32.h), so the caller must be the thread that
// pumps: the main thread of qdv.
#ifndef QDV_CLI_INTERFACE_LIBRARY_H_
#define QDV_CLI_INTERFACE_LIBRARY_H_

#include <cstdio>
#include <string>

#include "cli/interface_record.h"
#include "common/qdvi32.h"
#include "platform/module.h"

namespace qdv {

inline constexpr char kInterfaceLibraryName[] = "qdvi32.dll";

struct InterfaceLibrary {
  platform::Module module;  // holds the library while the object lives
  QdvDownloadProc qdv_download = nullptr;
  QdvRefreshProc qdv_refresh = nullptr;
  QdvUploadProc qdv_upload = nullptr;
  GetQdvHeaderProc get_qdv_header = nullptr;
  QdvSndCmdProc qdv_snd_cmd = nullptr;
  QdvSetInterfaceProc qdv_set_interface = nullptr;
  QdvByteProc qdv_get_interface = nullptr;
  QdvByteProc qdv_chk_interface = nullptr;
};

// Loads the library and binds every export above. False when the library or
// one of them is missing, with `error` naming what and why; the library is
// then released again.
bool LoadInterfaceLibrary(InterfaceLibrary* library, std::string* error);

// What every device command does first: checks that the interface text fits
// a record, then loads the library. On failure "qdv: error: ..." goes to
// `err` and the command cannot run.
bool LoadForCommand(const InterfaceChoice& choice, InterfaceLibrary* library,
                    std::FILE* err);

}  // namespace qdv

#endif  // QDV_CLI_INTERFACE_LIBRARY_H_
