// The device service library "QDVFUNC.DLL" as the kit uses it: loaded by
// name through the host layer (from the kit's own folder first, as the
// libraries find each other) and the functions the kit needs bound by name.
// The kit holds the library from qdvpos_open to qdvpos_close.
//
// Load fails, with the reason, when the library is missing or lacks one of
// the functions; nothing stays loaded then. Not thread-safe; the kit's
// thread.
#ifndef QDV_POS_QDVFUNC_LINK_H_
#define QDV_POS_QDVFUNC_LINK_H_

#include <array>
#include <string>

#define QDV_QDVFUNC_NO_PROTOTYPES
#include "common/qdvfunc.h"
#include "platform/module.h"

namespace qdvpos {

// The data types of the library's frames and buffers (1-6).
constexpr int kDataTypes = 6;

struct QdvfuncLink {
  platform::Module module;
  QdvfuncByteProc open = nullptr;
  QdvfuncByteProc close = nullptr;
  QdvSetLanguageProc set_language = nullptr;
  QdvfuncByteProc get_language = nullptr;
  QdvEventFdProc event_fd = nullptr;
  QdvDispatchProc dispatch = nullptr;
  QdvfuncByteProc captured = nullptr;
  // By data type - 1: track 1, 2, 3, barcode, key lock, function card.
  std::array<QdvCallbackRegisterProc, kDataTypes> register_callback{};
  std::array<QdvGetDataCaptureProc, kDataTypes> buffer{};

  // Loads and binds; false with *error when it cannot.
  bool Load(std::string* error);
  void Release();
  bool loaded() const { return module.ok(); }
};

}  // namespace qdvpos

#endif  // QDV_POS_QDVFUNC_LINK_H_
