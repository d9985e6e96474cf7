// The keytable compiler library, "qdvc32.dll", loaded by name as every
// program of the tool set loads it, with its export `qdvc` bound. The
// library is never linked: a missing or broken library is a failure the
// program reports, not a start-up error.
#ifndef QDV_CLI_COMPILER_LIBRARY_H_
#define QDV_CLI_COMPILER_LIBRARY_H_

#include <string>

#include "common/qdvc32.h"
#include "platform/module.h"

namespace qdv {

inline constexpr char kCompilerLibraryName[] = "qdvc32.dll";
inline constexpr char kCompilerExport[] = "qdvc";

struct CompilerLibrary {
  platform::Module module;  // holds the library while the object lives
  QdvcProc qdvc = nullptr;
};

// Loads the library and binds `qdvc`. False when either is missing, with
// `error` naming what is missing and why.
bool LoadCompilerLibrary(CompilerLibrary* library, std::string* error);

}  // namespace qdv

#endif  // QDV_CLI_COMPILER_LIBRARY_H_
