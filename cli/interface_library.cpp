/*
 * Loads the keyboard interface library at run time and fills a table of function pointers from its
 * exports. LoadForCommand is the entry for commands: it checks the interface text, then calls
 * LoadInterfaceLibrary, which calls Bind once for each export. The pointers lead into the loaded
 * module, so they may be called only while the InterfaceLibrary keeps it.
 */
#include "cli/interface_library.h"

#include <cstddef>

namespace qdv {
namespace {

// Binds one export by name; false with `error` set when it is missing.
template <class F>
bool Bind(const platform::Module& module, const char* name, F* function,
          std::string* error) {
  std::string why;
  *function = module.Function<F>(name, &why);
  if (*function != nullptr) return true;
  *error = std::string("the keyboard interface library ") + module.path() +
           " has no export '" + name + "': " + why;
  return false;
}

}  // namespace

bool LoadInterfaceLibrary(InterfaceLibrary* library, std::string* error) {
  std::string why;
  library->module = platform::Module::Load(kInterfaceLibraryName, &why);
  if (!library->module.ok()) {
    *error = std::string("cannot load the keyboard interface library ") +
             kInterfaceLibraryName + " (" +
             platform::LibraryFileName(kInterfaceLibraryName) + "): " + why;
    return false;
  }
  const platform::Module& m = library->module;
  // The chain stops at the first missing export, so `error` names that one and later exports are
  // not tried.
  const bool bound =
      Bind(m, "qdv_download", &library->qdv_download, error) &&
      Bind(m, "qdv_refresh", &library->qdv_refresh, error) &&
      Bind(m, "qdv_upload", &library->qdv_upload, error) &&
      Bind(m, "get_qdv_header", &library->get_qdv_header, error) &&
      Bind(m, "qdv_snd_cmd", &library->qdv_snd_cmd, error) &&
      Bind(m, "qdv_set_interface", &library->qdv_set_interface, error) &&
      Bind(m, "qdv_get_interface", &library->qdv_get_interface, error) &&
      Bind(m, "qdv_chk_interface", &library->qdv_chk_interface, error);
  // After a false return no pointer in `library` may be called, not even one that was bound before
  // the failure.
  if (!bound) library->module.Release();
  return bound;
}

bool LoadForCommand(const InterfaceChoice& choice, InterfaceLibrary* library,
                    std::FILE* err) {
  std::string error;
  // The text is checked first, so an unfit one is reported without loading the library. Both
  // checks write to the same `error`, and the second runs only if the first passed.
  if (ValidInterfaceText(choice.text, &error) && LoadInterfaceLibrary(library, &error)) {
    return true;
  }
  std::fprintf(err, "qdv: error: %s\n", error.c_str());
  return false;
}

}  // namespace qdv
