// How the keytable compiler names its three files from what its caller
// gives: the source (".qdf" added), the listing ("qdvc.out" by default) and
// the binary keytable (named after the source). The compiler opens its files
// by these rules and the command line predicts by them which files the
// compiler read and wrote, so the two never disagree.
//
// A path splits into its folder (up to and including the last '/'), its
// file name and its extension (from the last '.' of the file name, dot
// included); a path has a file name part when that name is not empty.
//
// Pure functions on text; nothing here touches the file system.
#ifndef QDV_COMMON_COMPILER_PATHS_H_
#define QDV_COMMON_COMPILER_PATHS_H_

#include <string>
#include <string_view>

namespace qdv {

struct PathParts {
  std::string folder;     // up to and including the last '/'
  std::string name;       // the file name without its extension
  std::string extension;  // from the last '.' of the file name, dot included
};

inline PathParts SplitPath(std::string_view path) {
  PathParts parts;
  const size_t slash = path.rfind('/');
  const size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
  parts.folder = std::string(path.substr(0, name_start));
  const std::string_view file = path.substr(name_start);
  const size_t dot = file.rfind('.');
  parts.name = std::string(file.substr(0, dot));
  if (dot != std::string_view::npos) parts.extension = std::string(file.substr(dot));
  return parts;
}

// Joins the parts; an extension without its leading dot gets one.
inline std::string MergePath(const PathParts& parts) {
  std::string path = parts.folder + parts.name;
  if (!parts.extension.empty()) {
    if (parts.extension[0] != '.') path += '.';
    path += parts.extension;
  }
  return path;
}

inline bool HasFileName(std::string_view path) {
  return !SplitPath(path).name.empty();
}

// The listing path: "qdvc.out" for null, else the given path with the file
// name "qdvc" and the extension ".out" where they are missing.
inline std::string ListingPath(const char* listing) {
  if (listing == nullptr) return "qdvc.out";
  PathParts parts = SplitPath(listing);
  if (parts.name.empty()) parts.name = "qdvc";
  if (parts.extension.empty()) parts.extension = ".out";
  return MergePath(parts);
}

// The source path: the given path with ".qdf" when it has no extension.
inline std::string SourcePath(std::string_view source) {
  PathParts parts = SplitPath(source);
  if (parts.extension.empty()) parts.extension = ".qdf";
  return MergePath(parts);
}

// The output path: the given output when it has a file name, else the
// source as given with the extension of its file name replaced; ".qdv" is
// added when the result has no extension. The keytable lands beside its
// source under the source's own name, so a dot in a folder name or inside
// the file name never cuts the path short.
inline std::string OutputPath(const char* output, std::string_view source) {
  PathParts parts;
  if (output != nullptr && HasFileName(output)) {
    parts = SplitPath(output);
  } else {
    parts = SplitPath(source);
    parts.extension.clear();
  }
  if (parts.extension.empty()) parts.extension = ".qdv";
  return MergePath(parts);
}

}  // namespace qdv

#endif  // QDV_COMMON_COMPILER_PATHS_H_
