// `qdv dump`: shows a binary keytable file as text on stdout and every
// fault found in it as "file: error: message" on stderr.
#ifndef QDV_CLI_DUMP_COMMAND_H_
#define QDV_CLI_DUMP_COMMAND_H_

#include <cstdio>
#include <string>

namespace qdv {

// Returns kExitOk for a sound keytable, kExitErrors when faults were found,
// kExitUsage when the file cannot be read.
int RunDump(const std::string& path, std::FILE* out, std::FILE* err);

}  // namespace qdv

#endif  // QDV_CLI_DUMP_COMMAND_H_
