// Splitting a path into folder, file name and extension and putting it back
// together: how the compiler completes the names of its three files.
#ifndef QDV_QDVC32_PATH_NAMES_H_
#define QDV_QDVC32_PATH_NAMES_H_

#include <string>
#include <string_view>

namespace qdvc32 {

struct PathParts {
  std::string folder;     // up to and including the last '/'
  std::string name;       // the file name without its extension
  std::string extension;  // from the last '.' of the file name part, dot included
};

PathParts SplitPath(std::string_view path);

// Joins the parts; an extension without its leading dot gets one.
std::string MergePath(const PathParts& parts);

// The listing path: "qdvc.out" for null, else the given path with the file
// name "qdvc" and the extension ".out" where they are missing.
std::string ListingPath(const char* listing);

// The source path: the given path with ".qdf" when it has no extension.
std::string SourcePath(const std::string& source);

// The output path: the given output when it has a file name, else the source
// name as given with the extension of its file name replaced; ".qdv" is added
// when the result has no extension.
std::string OutputPath(const char* output, const std::string& source);

}  // namespace qdvc32

#endif  // QDV_QDVC32_PATH_NAMES_H_
