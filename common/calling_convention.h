// Calling-convention and export macros shared by every deliverable.
//
// The libraries were designed for Windows, where the compiler, interface and
// device service libraries use the standard calling convention (the callee
// removes its arguments) and the USB transport uses the caller-cleans-up
// convention. On Linux both macros are empty; on a Windows build they carry
// the real convention so one declaration serves both.
#ifndef QDV_COMMON_CALLING_CONVENTION_H_
#define QDV_COMMON_CALLING_CONVENTION_H_

#if defined(_WIN32)
#define QDV_STDCALL __stdcall
#define QDV_CDECL __cdecl
#define QDV_EXPORT __declspec(dllexport)
#else
#define QDV_STDCALL
#define QDV_CDECL
#define QDV_EXPORT __attribute__((visibility("default")))
#endif

#endif  // QDV_COMMON_CALLING_CONVENTION_H_
