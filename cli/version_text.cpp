#include "cli/version_text.h"

#include "cli/compiler_library.h"
#include "platform/module.h"
#include "platform/version.h"

namespace qdv {

std::string FileVersionOf(const std::string& path) {
  platform::VersionRecord record;
  std::string error;
  switch (platform::ReadVersionRecord(path, &record, &error)) {
    case platform::VersionStatus::kFound:
      break;
    case platform::VersionStatus::kNoRecord:
      return "(no version record)";
    case platform::VersionStatus::kError:
      return "(" + error + ")";
  }
  const std::vector<platform::Translation> translations = record.translations();
  std::string version;
  if (translations.empty() ||
      !record.Query("\\StringFileInfo\\" + platform::TranslationKey(translations[0]) +
                        "\\FileVersion",
                    &version)) {
    return "(no FileVersion)";
  }
  return version;
}

namespace {

std::string Line(const std::string& name, const std::string& path) {
  return name + " " + FileVersionOf(path) + "  " + path + "\n";
}

}  // namespace

std::string VersionText() {
  std::string text = Line("qdv", platform::ProgramPath());
  std::string error;
  platform::Module library = platform::Module::Load(kCompilerLibraryName, &error);
  if (library.ok()) {
    text += Line(kCompilerLibraryName, library.path());
  } else {
    text += std::string(kCompilerLibraryName) + " not found: " + error + "\n";
  }
  return text;
}

}  // namespace qdv
