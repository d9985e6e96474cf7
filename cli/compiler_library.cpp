#include "cli/compiler_library.h"

namespace qdv {

bool LoadCompilerLibrary(CompilerLibrary* library, std::string* error) {
  std::string why;
  library->module = platform::Module::Load(kCompilerLibraryName, &why);
  if (!library->module.ok()) {
    *error = std::string("cannot load the keytable compiler library ") +
             kCompilerLibraryName + " (" + platform::LibraryFileName(kCompilerLibraryName) +
             "): " + why;
    return false;
  }
  library->qdvc = library->module.Function<QdvcProc>(kCompilerExport, &why);
  if (library->qdvc == nullptr) {
    *error = std::string("the keytable compiler library ") + library->module.path() +
             " has no export '" + kCompilerExport + "': " + why;
    library->module.Release();
    return false;
  }
  return true;
}

}  // namespace qdv
