// Stand-ins for a keyboard-hook service that the USB transport library
// cannot use, for its loading tests. Each is built with one of
//   QDV_LACKING_<function>  (InitKeyhook, ReleaseKeyhook, qdv_command,
//                            InsertKeyboard, DeleteKeyboard): that function
//                            is not exported;
//   QDV_LACKING_events:      all five are there, but the service never
//                            makes its events (nor its shared memory).
// None of them reaches a keyboard: they only need to load.
#include "common/keyhook.h"

extern "C" {

#ifndef QDV_LACKING_InitKeyhook
QDV_EXPORT int32_t QDV_STDCALL InitKeyhook(void) { return 1; }
#endif
#ifndef QDV_LACKING_ReleaseKeyhook
QDV_EXPORT int32_t QDV_STDCALL ReleaseKeyhook(void) { return 1; }
#endif
#ifndef QDV_LACKING_qdv_command
QDV_EXPORT int32_t QDV_STDCALL qdv_command(const uint8_t*, uint32_t) {
  return KEYHOOK_COMMAND_NO_ANSWER;
}
#endif
#ifndef QDV_LACKING_InsertKeyboard
QDV_EXPORT int32_t QDV_STDCALL InsertKeyboard(void) { return 1; }
#endif
#ifndef QDV_LACKING_DeleteKeyboard
QDV_EXPORT int32_t QDV_STDCALL DeleteKeyboard(void) { return 1; }
#endif

}  // extern "C"
