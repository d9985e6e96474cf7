// One compilation from a keytable source to a binary keytable: names the
// three files, counts the source lines, compiles them, reports progress,
// writes the listing and, when no error was found, the image.
#ifndef QDV_QDVC32_COMPILER_H_
#define QDV_QDVC32_COMPILER_H_

#include <cstdint>

#include "common/qdvc32.h"

namespace qdvc32 {

// The whole of the export `qdvc`: same arguments, same result codes. Not
// reentrant with respect to the files it names; state is per call.
int32_t Compile(const char* source, const char* output, const char* listing,
                ProgressProc progress);

}  // namespace qdvc32

#endif  // QDV_QDVC32_COMPILER_H_
