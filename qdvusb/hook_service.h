// The keyboard-hook service library (common/keyhook.h), loaded from the
// path "KeyhookPath" names and its five functions bound by name, in the
// order InitKeyhook, ReleaseKeyhook, qdv_command, InsertKeyboard,
// DeleteKeyboard.
//
// Bind succeeds with all five bound, or fails with a reason and keeps
// nothing (the library is released again). The functions stay valid while
// the object holds the library: until Unbind or its destruction.
//
// Thread: one object is not synchronised; the service's functions may be
// called from any thread.
#ifndef QDV_QDVUSB_HOOK_SERVICE_H_
#define QDV_QDVUSB_HOOK_SERVICE_H_

#include <string>

#include "common/keyhook.h"
#include "platform/module.h"

namespace qdvusb {

class HookService {
 public:
  bool Bind(const std::string& path, std::string* reason);
  void Unbind();

  InitKeyhookProc InitKeyhook = nullptr;
  ReleaseKeyhookProc ReleaseKeyhook = nullptr;
  QdvCommandProc qdv_command = nullptr;
  InsertKeyboardProc InsertKeyboard = nullptr;
  DeleteKeyboardProc DeleteKeyboard = nullptr;

 private:
  platform::Module library_;
};

}  // namespace qdvusb

#endif  // QDV_QDVUSB_HOOK_SERVICE_H_
