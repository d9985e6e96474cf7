#include "platform/module.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/ascii.h"

namespace platform {
namespace {

// "libfoo.so" or a versioned "libfoo.so.1.2": names a Linux library already.
bool IsLinuxLibraryName(std::string_view name) {
  if (name.size() >= 3 && name.substr(name.size() - 3) == ".so") return true;
  size_t so = name.rfind(".so.");
  if (so == std::string_view::npos) return false;
  for (char c : name.substr(so + 4)) {
    if ((c < '0' || c > '9') && c != '.') return false;
  }
  return true;
}

// The absolute path with "..", "." and symbolic links resolved, so a library
// found through "$ORIGIN/../lib" reports the folder it is really in.
std::string Canonical(const std::string& path) {
  if (path.empty()) return path;
  std::error_code ec;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(
      std::filesystem::absolute(path, ec), ec);
  return ec ? path : canonical.string();
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool IsFile(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// dlerror() text of the last failing dl call on this thread.
std::string LastDlError() {
  const char* text = dlerror();
  return text ? text : "unknown dynamic linker error";
}

const link_map* LinkMapOfAddress(const void* address, Dl_info* info) {
  void* extra = nullptr;
  if (dladdr1(address, info, &extra, RTLD_DL_LINKMAP) == 0) return nullptr;
  return static_cast<const link_map*>(extra);
}

// The refusals of libraries initialised on this thread (RefuseLibraryLoad),
// oldest first. A Load looks only at those made while its own dlopen ran:
// a refusal recorded during a nested Load (a library that loads another
// while it starts) is taken by that Load.
thread_local std::vector<std::string> t_refusals;

const link_map* ProgramLinkMap() {
  // dlopen(nullptr) hands out the program itself, which is never unloaded;
  // closing the handle again only keeps the reference count balanced.
  void* self = dlopen(nullptr, RTLD_NOW);
  if (self == nullptr) return nullptr;
  link_map* map = nullptr;
  if (dlinfo(self, RTLD_DI_LINKMAP, &map) != 0) map = nullptr;
  dlclose(self);
  return map;
}

// The folders searched before the dynamic linker's own path, without repeats
// (the program usually sits beside libqdvplatform.so).
std::vector<std::string> SearchFolders() {
  std::vector<std::string> folders;
  const void* inside_platform = reinterpret_cast<const void*>(&ProgramPath);
  for (const std::string& path :
       {ProgramPath(), ModulePathOf(inside_platform)}) {
    std::string folder = FolderOf(path);
    if (folder.empty()) continue;
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
      folders.push_back(folder);
    }
  }
  return folders;
}

// The file dlopen gets: a full path when one of our folders holds the file,
// else the bare name for the dynamic linker to search.
std::string Locate(const std::string& file_name) {
  if (file_name.find('/') != std::string::npos) return file_name;
  for (const std::string& folder : SearchFolders()) {
    std::string candidate = folder + "/" + file_name;
    if (IsFile(candidate)) return candidate;
  }
  return file_name;
}

}  // namespace

std::string LibraryFileName(std::string_view windows_name) {
  if (windows_name.find('/') != std::string_view::npos ||
      IsLinuxLibraryName(windows_name)) {
    return std::string(windows_name);
  }
  if (ascii::EndsWithIgnoringCase(windows_name, ".dll")) {
    windows_name.remove_suffix(4);
  }
  if (windows_name.empty()) return std::string();
  std::string file_name = "lib";
  for (char c : windows_name) file_name += ascii::ToLower(c);
  return file_name + ".so";
}

std::string FindLibraryFile(std::string_view windows_name) {
  const std::string file_name = LibraryFileName(windows_name);
  if (file_name.empty()) return {};
  const std::string found = Locate(file_name);
  return found.find('/') == std::string::npos ? std::string()
                                              : Canonical(found);
}

Module::Module(void* handle, const void* link_map, std::string path)
    : handle_(handle), link_map_(link_map), path_(std::move(path)) {}

Module::~Module() { Release(); }

Module::Module(Module&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      link_map_(std::exchange(other.link_map_, nullptr)),
      path_(std::move(other.path_)) {
  other.path_.clear();
}

Module& Module::operator=(Module&& other) noexcept {
  if (this != &other) {
    Release();
    handle_ = std::exchange(other.handle_, nullptr);
    link_map_ = std::exchange(other.link_map_, nullptr);
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

Module Module::Load(std::string_view windows_name, std::string* error) {
  std::string file_name = LibraryFileName(windows_name);
  if (file_name.empty()) {
    if (error) *error = "cannot load a library without a name";
    return Module();
  }
  std::string target = Locate(file_name);
  // RTLD_NOW: a library with an unresolved symbol fails here, as LoadLibrary
  // fails, not later at the first call. RTLD_LOCAL: two libraries exporting
  // the same name never see each other's symbol.
  const size_t refusals_before = t_refusals.size();
  void* handle = dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    t_refusals.resize(refusals_before);
    if (error) {
      *error =
          "cannot load \"" + std::string(windows_name) + "\": " + LastDlError();
    }
    return Module();
  }
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) {
    t_refusals.resize(refusals_before);
    if (error) {
      *error =
          "cannot load \"" + std::string(windows_name) + "\": " + LastDlError();
    }
    dlclose(handle);
    return Module();
  }
  if (t_refusals.size() > refusals_before) {
    // The library (or one loaded with it) refused to start: as on Windows
    // the load fails and takes the library out again.
    std::string reason = t_refusals.back();
    t_refusals.resize(refusals_before);
    if (error) {
      *error = "cannot load \"" + std::string(windows_name) +
               "\": its initialisation failed: " + reason;
    }
    dlclose(handle);
    return Module();
  }
  // l_name is the file the linker really opened, also after a path search.
  std::string path = Canonical(map->l_name[0] ? map->l_name : target);
  return Module(handle, map, std::move(path));
}

void RefuseLibraryLoad(const void* address, std::string_view reason) {
  std::string text(reason);
  const std::string path = ModulePathOf(address);
  if (!path.empty()) text = path + ": " + text;
  t_refusals.push_back(std::move(text));
}

void* Module::Symbol(const char* name, std::string* error) const {
  if (handle_ == nullptr) {
    if (error) *error = "no library loaded";
    return nullptr;
  }
  if (name == nullptr) {
    if (error) *error = path_ + ": no export name given";
    return nullptr;
  }
  void* address = dlsym(handle_, name);
  if (address == nullptr) {
    if (error) *error = path_ + ": no export \"" + name + "\"";
    return nullptr;
  }
  // dlsym also searches the library's dependencies; GetProcAddress does not.
  Dl_info info;
  if (LinkMapOfAddress(address, &info) != link_map_) {
    if (error) {
      *error = path_ + ": no export \"" + name + "\" (only in a dependency)";
    }
    return nullptr;
  }
  return address;
}

void Module::Release() {
  if (handle_ != nullptr) dlclose(handle_);
  handle_ = nullptr;
  link_map_ = nullptr;
  path_.clear();
}

std::string ProgramPath() {
  std::vector<char> buffer(256);
  for (;;) {
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return std::string();
    if (static_cast<size_t>(length) < buffer.size()) {
      return std::string(buffer.data(), static_cast<size_t>(length));
    }
    buffer.resize(buffer.size() * 2);  // possibly cut short: try again
  }
}

std::string ModulePathOf(const void* address) {
  if (address == nullptr) return std::string();
  Dl_info info;
  const link_map* map = LinkMapOfAddress(address, &info);
  if (map == nullptr) return std::string();
  // The program's own entry carries no usable file name (argv[0] at best).
  if (map == ProgramLinkMap()) return ProgramPath();
  if (info.dli_fname == nullptr || info.dli_fname[0] == '\0') {
    return std::string();
  }
  return Canonical(info.dli_fname);
}

bool BindExports(const std::function<void*(const char*)>& lookup,
                 std::span<const ExportSlot> slots,
                 const std::function<bool(size_t index)>& on_missing) {
  for (size_t i = 0; i < slots.size(); ++i) {
    void* address = lookup(slots[i].name);
    if (address == nullptr) {
      if (!on_missing(i)) return false;
      continue;
    }
    if (slots[i].store != nullptr) slots[i].store(slots[i].field, address);
  }
  return true;
}

bool BindExports(const Module& module, std::span<const ExportSlot> slots) {
  return BindExports([&module](const char* name) { return module.Symbol(name); },
                     slots, [](size_t) { return false; });
}

}  // namespace platform
