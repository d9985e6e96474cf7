// The library's one export. Nothing may throw across it: a failure that
// escapes the compiler (memory exhausted) becomes the general failure code.
#include "common/qdvc32.h"
#include "qdvc32/compiler.h"

extern "C" QDV_EXPORT int32_t QDV_STDCALL qdvc(const char* source, const char* output,
                                                const char* listing,
                                                ProgressProc progress) {
  try {
    return qdvc32::Compile(source, output, listing, progress);
  } catch (...) {
    return QDVC_FAILED;
  }
}
