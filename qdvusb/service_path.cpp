#include "qdvusb/service_path.h"

#include <optional>

#include "common/qdvusb.h"
#include "platform/module.h"
#include "platform/settings.h"

namespace qdvusb {
namespace {

constexpr char kVirtualService[] = "libkeyhook-virtual.so";

}  // namespace

std::string KeyhookSection() {
  return std::string("HKEY_LOCAL_MACHINE\\") + QDVUSB_KEYHOOK_KEY +
         QDVUSB_KEYHOOK_SUBKEY;
}

bool FindServicePath(const void* self, std::string* path,
                     std::string* reason) {
  const platform::Settings& settings = platform::Settings::Get();
  const std::optional<std::string> value =
      settings.RegistryValue(KeyhookSection(), QDVUSB_KEYHOOK_VALUE);
  if (value) {
    if (value->size() >= QDVUSB_KEYHOOK_PATH_SIZE) {
      *reason = std::string(QDVUSB_KEYHOOK_VALUE) + " in [" +
                KeyhookSection() + "] is longer than 255 bytes";
      return false;
    }
    *path = *value;
    return true;
  }
  if (settings.backend() == platform::HardwareBackend::kVirtual) {
    const std::string self_path = platform::ModulePathOf(self);
    const size_t slash = self_path.rfind('/');
    if (slash != std::string::npos) {
      *path = self_path.substr(0, slash + 1) + kVirtualService;
      return true;
    }
  }
  *reason = std::string("no ") + QDVUSB_KEYHOOK_VALUE + " in [" +
            KeyhookSection() + "]";
  return false;
}

}  // namespace qdvusb
