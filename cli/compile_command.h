// `qdv compile`: compiles a keytable source through the compiler library
// and reports like a compiler: errors on stderr as "file:line: error:
// message" with the source line below and the error count, and on success
// one line on stdout naming the keytable written, its length and checksum.
//
// The source may be UTF-8: without `from_utf8` a UTF-8 source with
// characters above 0x7F draws a warning (the compiler reads code page 850);
// with it the source is converted to code page 850 in a temporary file and
// compiled from there, while the messages still name the original file and
// show its lines.
#ifndef QDV_CLI_COMPILE_COMMAND_H_
#define QDV_CLI_COMPILE_COMMAND_H_

#include <cstdio>
#include <optional>
#include <string>

namespace qdv {

struct CompileOptions {
  std::string source;                  // as given; ".qdf" is added without extension
  std::optional<std::string> output;   // none: named after the source
  std::optional<std::string> listing;  // none: a temporary file, removed again
  bool from_utf8 = false;
};

// Runs one compilation; returns the exit status (exit_status.h).
int RunCompile(const CompileOptions& options, std::FILE* out, std::FILE* err);

}  // namespace qdv

#endif  // QDV_CLI_COMPILE_COMMAND_H_
