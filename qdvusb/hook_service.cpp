#include "qdvusb/hook_service.h"

namespace qdvusb {

bool HookService::Bind(const std::string& path, std::string* reason) {
  Unbind();
  library_ = platform::Module::Load(path, reason);
  if (!library_.ok()) return false;
  const platform::ExportSlot slots[] = {
      platform::BindTo("InitKeyhook", &InitKeyhook),
      platform::BindTo("ReleaseKeyhook", &ReleaseKeyhook),
      platform::BindTo("qdv_command", &qdv_command),
      platform::BindTo("InsertKeyboard", &InsertKeyboard),
      platform::BindTo("DeleteKeyboard", &DeleteKeyboard),
  };
  size_t missing = 0;
  const bool bound = platform::BindExports(
      [this](const char* name) { return library_.Symbol(name); }, slots,
      [&missing](size_t index) {
        missing = index;
        return false;
      });
  if (!bound) {
    *reason = library_.path() + ": no function \"" + slots[missing].name +
              "\"";
    Unbind();
    return false;
  }
  return true;
}

void HookService::Unbind() {
  InitKeyhook = nullptr;
  ReleaseKeyhook = nullptr;
  qdv_command = nullptr;
  InsertKeyboard = nullptr;
  DeleteKeyboard = nullptr;
  library_.Release();
}

}  // namespace qdvusb
