// What `qdv --version` shows: the "FileVersion" of the program's own
// version record and that of the compiler library found by name, each with
// the path of the file it was read from. A part that cannot be found or read
// is shown with the reason instead of a version.
#ifndef QDV_CLI_VERSION_TEXT_H_
#define QDV_CLI_VERSION_TEXT_H_

#include <string>

namespace qdv {

std::string VersionText();

// The "FileVersion" of the first translation of the file at `path`, or the
// reason in parentheses ("(no version record)").
std::string FileVersionOf(const std::string& path);

}  // namespace qdv

#endif  // QDV_CLI_VERSION_TEXT_H_
