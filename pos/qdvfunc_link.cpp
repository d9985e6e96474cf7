#include "pos/qdvfunc_link.h"

namespace qdvpos {

namespace {

constexpr char kLibraryName[] = "QDVFUNC.DLL";

// The callback registrations and the buffers, by data type - 1.
constexpr std::array<const char*, kDataTypes> kRegistrations = {
    "qdv_msr_callback_track1", "qdv_msr_callback_track2",
    "qdv_msr_callback_track3", "qdv_callback_barcode",
    "qdv_callback_keylock",    "qdv_callback_functioncard"};
constexpr std::array<const char*, kDataTypes> kBuffers = {
    "qdv_msr_get_track1", "qdv_msr_get_track2",  "qdv_msr_get_track3",
    "qdv_get_barcode",    "qdv_get_keylock",     "qdv_get_functioncard"};
static_assert(kRegistrations.size() == kBuffers.size());

template <class F>
bool Bind(const platform::Module& module, const char* name, F* slot,
          std::string* error) {
  *slot = module.Function<F>(name);
  if (*slot != nullptr) return true;
  *error = std::string(kLibraryName) + " lacks the function " + name;
  return false;
}

}  // namespace

bool QdvfuncLink::Load(std::string* error) {
  std::string why;
  module = platform::Module::Load(kLibraryName, &why);
  if (!module.ok()) {
    *error = "the device service library cannot be loaded: " + why;
    return false;
  }
  bool bound = Bind(module, "qdv_open", &open, error) &&
               Bind(module, "qdv_close", &close, error) &&
               Bind(module, "qdv_set_language", &set_language, error) &&
               Bind(module, "qdv_get_language", &get_language, error) &&
               Bind(module, "qdv_event_fd", &event_fd, error) &&
               Bind(module, "qdv_dispatch", &dispatch, error) &&
               Bind(module, "qdv_captured", &captured, error);
  for (int t = 0; bound && t < kDataTypes; ++t) {
    bound = Bind(module, kRegistrations[t], &register_callback[t], error) &&
            Bind(module, kBuffers[t], &buffer[t], error);
  }
  if (!bound) Release();
  return bound;
}

void QdvfuncLink::Release() { *this = QdvfuncLink{}; }

}  // namespace qdvpos
