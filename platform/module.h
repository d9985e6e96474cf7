// Loading the tool set's libraries by their Windows names: the host layer's
// LoadLibrary, GetProcAddress, FreeLibrary and GetModuleFileName.
//
// The deliverables were written to find each other as "qdvc32.dll" or
// "QDVUSB.DLL". A Windows name maps to a Linux file name (see
// LibraryFileName) and the file is searched, in this order, in the folder of
// the running program, in the folder of libqdvplatform.so, and then on the
// dynamic linker's normal path (LD_LIBRARY_PATH, the cache, /lib, /usr/lib).
// The first file found is the one loaded; if it cannot be loaded, Load fails
// rather than looking further, as Windows does.
//
// Every Module holds one reference to its library, as one LoadLibrary call
// does. The library stays mapped while any Module (or any other dlopen
// caller) holds it; when the last reference is released it is really
// unloaded, so a later Load starts from the library's initial state.
//
// Failures are returned, never thrown: a missing library, a library that
// cannot be linked and a missing export all give an empty result and, when
// asked for, an error text that names what was looked for.
//
// Thread: every function may be called from any thread. One Module object is
// not synchronized: do not move or release it while another thread uses it.
// Releasing a library whose code is still running elsewhere is the caller's
// fault, as with FreeLibrary.
#ifndef QDV_PLATFORM_MODULE_H_
#define QDV_PLATFORM_MODULE_H_

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/calling_convention.h"

namespace platform {

// Maps a Windows library name to the Linux file name searched for:
// "qdvc32.dll" -> "libqdvc32.so", "QDVUSB.DLL" -> "libqdvusb.so", "qdvi32" ->
// "libqdvi32.so" (ASCII lower-cased, a final ".dll" dropped in any case, "lib"
// and ".so" added). A name that is already a Linux name is returned as given:
// one containing '/', one ending in ".so", or a versioned "libm.so.6".
QDV_EXPORT std::string LibraryFileName(std::string_view windows_name);

class QDV_EXPORT Module {
 public:
  // An empty module: ok() is false.
  Module() = default;
  ~Module();
  Module(Module&& other) noexcept;
  Module& operator=(Module&& other) noexcept;
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // Loads |windows_name| by the search above. A name that is a path (has a
  // '/') is loaded from that path only. On failure the result is not ok() and
  // |error|, if given, says which name and why. A library whose
  // initialisation refuses the load (RefuseLibraryLoad) is unloaded again
  // and the load fails.
  static Module Load(std::string_view windows_name,
                     std::string* error = nullptr);

  bool ok() const { return handle_ != nullptr; }

  // The address of the export |name| of this library, or nullptr when the
  // library does not define it (a symbol only found in one of its
  // dependencies does not count, as with GetProcAddress). On nullptr |error|,
  // if given, names the export.
  void* Symbol(const char* name, std::string* error = nullptr) const;

  // Symbol() cast to the function pointer type F, e.g.
  //   auto qdvc = module.Function<QdvcProc>("qdvc");
  template <class F>
  F Function(const char* name, std::string* error = nullptr) const {
    static_assert(
        std::is_pointer_v<F> && std::is_function_v<std::remove_pointer_t<F>>,
        "Function<F> needs a function pointer type");
    return reinterpret_cast<F>(Symbol(name, error));
  }

  // Path of the loaded file (absolute, symbolic links resolved); empty when
  // not ok().
  const std::string& path() const { return path_; }

  // Gives up this reference; the module is empty afterwards. Also done by the
  // destructor.
  void Release();

 private:
  Module(void* handle, const void* link_map, std::string path);

  void* handle_ = nullptr;          // from dlopen; owned
  const void* link_map_ = nullptr;  // the library's struct link_map
  std::string path_;
};

// Binding a library's functions by name, the one way every room does it: a
// table of ExportSlots, looked up in order.
struct ExportSlot {
  const char* name;
  void* field = nullptr;  // the function pointer variable; null: looked up only
  void (*store)(void* field, void* address) = nullptr;
};

// A slot that stores the export `name` into `*field`, a function pointer.
template <class F>
ExportSlot BindTo(const char* name, F* field) {
  static_assert(
      std::is_pointer_v<F> && std::is_function_v<std::remove_pointer_t<F>>,
      "BindTo needs a function pointer variable");
  return {name, field, [](void* f, void* address) {
            *static_cast<F*>(f) = reinterpret_cast<F>(address);
          }};
}

// A slot only looked up: the library must have it, nobody calls it.
inline ExportSlot LookUpOnly(const char* name) { return {name}; }

// Looks every slot's name up with `lookup` (null = missing) in table order
// and stores what is found. At a missing name `on_missing(index)` decides:
// true goes on with the next slot, false stops. True when the walk reached
// the end of the table. What was stored before a stop stays stored.
QDV_EXPORT bool BindExports(
    const std::function<void*(const char*)>& lookup,
    std::span<const ExportSlot> slots,
    const std::function<bool(size_t index)>& on_missing);

// The same with the exports of `module`, stopping at the first missing one.
QDV_EXPORT bool BindExports(const Module& module,
                            std::span<const ExportSlot> slots);

// Called by a library's own initialisation (the constructor of one of its
// static objects) when it cannot work: the Load that is loading it on this
// thread unloads it again and fails, with `reason` in its error text, as
// LoadLibrary fails when DllMain refuses DLL_PROCESS_ATTACH. `address` is a
// function or variable of the refusing library. The library's destructors
// run on that unload, so they must cope with a half-made start. A library
// loaded by other means than Load (a plain dlopen) stays loaded.
QDV_EXPORT void RefuseLibraryLoad(const void* address, std::string_view reason);

// Absolute path of the running program (GetModuleFileName(NULL)); empty if
// /proc/self/exe cannot be read.
QDV_EXPORT std::string ProgramPath();

// Path (absolute, symbolic links resolved) of the program or library whose
// mapping contains |address|, a function or a variable of it; empty when no
// loaded file contains it.
QDV_EXPORT std::string ModulePathOf(const void* address);

}  // namespace platform

#endif  // QDV_PLATFORM_MODULE_H_
