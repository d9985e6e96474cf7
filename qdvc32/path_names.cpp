/*
 * Cuts a path at its last '/' and at the last '.' after it, fills in the parts a file name lacks
 * and joins them again. It works on the text alone and never touches the file system.
 */
#include "qdvc32/path_names.h"

namespace qdvc32 {

PathParts SplitPath(std::string_view path) {
  PathParts parts;
  const size_t slash = path.rfind('/');
  const size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
  parts.folder = std::string(path.substr(0, name_start));
  std::string_view file = path.substr(name_start);
  const size_t dot = file.rfind('.');
  // Without a dot the count is npos and the whole file name is taken. A file called ".qdf" has an
  // empty name and is all extension.
  parts.name = std::string(file.substr(0, dot));
  if (dot != std::string_view::npos) parts.extension = std::string(file.substr(dot));
  return parts;
}

std::string MergePath(const PathParts& parts) {
  std::string path = parts.folder + parts.name;
  if (!parts.extension.empty()) {
    if (parts.extension[0] != '.') path += '.';
    path += parts.extension;
  }
  return path;
}

std::string ListingPath(const char* listing) {
  if (listing == nullptr) return "qdvc.out";
  PathParts parts = SplitPath(listing);
  if (parts.name.empty()) parts.name = "qdvc";
  if (parts.extension.empty()) parts.extension = ".out";
  return MergePath(parts);
}

std::string SourcePath(const std::string& source) {
  PathParts parts = SplitPath(source);
  if (parts.extension.empty()) parts.extension = ".qdf";
  return MergePath(parts);
}

std::string OutputPath(const char* output, const std::string& source) {
  PathParts parts;
  // An output ending in '/' has no file name, so its folder is dropped too: "out/" with
  // "src/keys.qdf" gives "src/keys.qdv".
  if (output != nullptr && !SplitPath(output).name.empty()) {
    parts = SplitPath(output);
  } else {
    // The keytable lands beside its source under the source's own name, so
    // a dot in a folder name or in the file name never cuts the path.
    parts = SplitPath(source);
    parts.extension.clear();
  }
  if (parts.extension.empty()) parts.extension = ".qdv";
  return MergePath(parts);
}

}  // namespace qdvc32
