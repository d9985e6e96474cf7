// Exports of the keytable compiler library "qdvc32.dll" (libqdvc32.so).
//
// The library has one export, `qdvc`, which compiles one keytable source
// (.qdf) into one binary keytable (.qdv) and writes a listing of every error.
// Callers load the library by name, look `qdvc` up by name, call it once and
// release the library again. The library is not reentrant: one compilation
// at a time per process.
#ifndef QDV_COMMON_QDVC32_H_
#define QDV_COMMON_QDVC32_H_

#include <stdint.h>

#include "calling_convention.h"

#ifdef __cplusplus
extern "C" {
#endif

// Progress callback shared by the compiler and the transfer operations: one
// percentage 0..100, called synchronously on the caller's thread.
typedef void(QDV_STDCALL* ProgressProc)(int32_t percent);

// Result codes of qdvc.
enum {
  QDVC_OK = 0,               // compiled and written; the listing ends "OK\n"
  QDVC_FAILED = -1,          // unreadable or empty source, errors, or no image
  QDVC_NO_SOURCE = -2,       // no source name; the listing holds the usage
  QDVC_NO_LISTING = -3       // the listing could not be created
};

// Compiles `source` (".qdf" added when the name has no extension) into
// `output` (null or a path without a file name: derived from the source) and
// writes the listing to `listing` (null: "qdvc.out" in the current folder).
// `progress` may be null. Returns one of the codes above; never throws.
QDV_EXPORT int32_t QDV_STDCALL qdvc(const char* source, const char* output,
                                    const char* listing, ProgressProc progress);

typedef int32_t(QDV_STDCALL* QdvcProc)(const char*, const char*, const char*,
                                       ProgressProc);

#ifdef __cplusplus
}
#endif

#endif  // QDV_COMMON_QDVC32_H_
