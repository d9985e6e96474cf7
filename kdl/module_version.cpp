/*
 * Gives the file version of a library or program as text, or a text naming the step that failed.
 * The name picks the route: libraries are located by loading them through the host layer, other
 * names are resolved as program files. Both routes meet in FileVersionOf, which reads the version
 * section and asks for the FileVersion of the first listed translation.
 */
#include "kdl/module_version.h"

#include <filesystem>
#include <system_error>

#include "platform/ascii.h"
#include "platform/module.h"
#include "platform/version.h"

namespace kdl {
namespace {

// "dll" counts anywhere in the name and in either case, not just as the extension.
bool NamesLibrary(const std::string& file_name) {
  return platform::ascii::Lower(file_name).find("dll") != std::string::npos;
}

// The path of a library by the host layer's search; empty with `*text` set
// when it cannot be had.
std::string LibraryPath(const std::string& file_name, std::string* text) {
  platform::Module library = platform::Module::Load(file_name);
  if (!library.ok()) {
    *text = kCantFindDll;
    return {};
  }
  // The path is copied into its own string before Release, so it does not depend on the module
  // afterwards.
  std::string path = library.path();
  library.Release();
  if (path.empty()) *text = kNoDllInformation;
  return path;
}

bool IsFile(const std::filesystem::path& path) {
  // With an error code, a failed lookup gives false instead of throwing.
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// A program file: "kdl.exe" is "kdl" in the program's folder, else in the
// current folder; a name with a '/' is a path.
std::string ProgramFilePath(const std::string& file_name) {
  std::string name = file_name;
  const std::string lower = platform::ascii::Lower(name);
  // The size check keeps a bare ".exe" from becoming an empty name.
  if (lower.size() > 4 && lower.ends_with(".exe")) name.resize(name.size() - 4);
  if (name.find('/') != std::string::npos) return name;
  const std::filesystem::path beside =
      std::filesystem::path(platform::ProgramPath()).parent_path() / name;
  // The plain name is returned unchecked; FileVersionOf tests whether it is a file.
  return IsFile(beside) ? beside.string() : name;
}

std::string FileVersionOf(const std::string& path) {
  if (!IsFile(path)) return kDllInfoEmpty;
  std::string bytes;
  switch (platform::ReadVersionSection(path, &bytes)) {
    case platform::VersionStatus::kNoRecord:
      return kDllInfoEmpty;
    case platform::VersionStatus::kError:
      return kCantReadVersion;
    case platform::VersionStatus::kFound:
      break;
  }
  platform::VersionRecord record;
  if (!platform::VersionRecord::Parse(bytes, &record)) return kCantDecodeVersion;
  std::string list;
  // One translation takes four bytes, and word() below would read past the end of a shorter list.
  if (!record.Query("\\VarFileInfo\\Translation", &list) || list.size() < 4) {
    return kLanguageError + std::to_string(list.size());
  }
  // Language, then code page, each 16-bit little-endian.
  const auto word = [&](size_t at) {
    // A plain char may be signed, so each byte is widened as unsigned first: 09 04 gives 0x0409
    // and E4 04 gives 0x04E4.
    return static_cast<uint16_t>(static_cast<uint8_t>(list[at]) | static_cast<uint8_t>(list[at + 1])
                                                                      << 8);
  };
  const platform::Translation first{word(0), word(2)};
  std::string version;
  if (!record.Query("\\StringFileInfo\\" + platform::TranslationKey(first) + "\\FileVersion",
                    &version)) {
    return kUnknownFileVersion;
  }
  return version;
}

}  // namespace

std::string GetModuleVersionText(const std::string& file_name) {
  std::string path;
  if (NamesLibrary(file_name)) {
    std::string failure;
    path = LibraryPath(file_name, &failure);
    // An empty path is the sign of failure, as LibraryPath sets the text whenever it returns one.
    if (path.empty()) return failure;
  } else {
    path = ProgramFilePath(file_name);
  }
  return FileVersionOf(path);
}

}  // namespace kdl
