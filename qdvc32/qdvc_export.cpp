// The library's one export. Nothing may throw across it: a failure that
// escapes the compiler (memory exhausted above all) becomes the general
// failure code, as every export of the tool set does it.
#include "common/qdvc32.h"
#include "platform/export_guard.h"
#include "qdvc32/compiler.h"

extern "C" QDV_EXPORT int32_t QDV_STDCALL qdvc(const char* source, const char* output,
                                                const char* listing,
                                                ProgressProc progress) {
  return platform::CallGuarded<int32_t>(QDVC_FAILED, [&] {
    return qdvc32::Compile(source, output, listing, progress);
  });
}
