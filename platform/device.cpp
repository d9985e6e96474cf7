#include "platform/device.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <utility>

#include "platform/ascii.h"
#include "platform/hardware.h"

namespace platform {
namespace {

constexpr std::string_view kDevicePrefix = "\\\\.\\";

bool IsControllerPort(uint16_t port) {
  return port == kControllerDataPort || port == kControllerStatusPort;
}

// The devices open in this process, by name (share mode 0). A handful at
// most, and the filter driver's device is opened for every byte it carries:
// a fixed table whose names are compared ignoring case in place, so an open
// allocates nothing and copies no name but into its slot.
constexpr size_t kMaxOpenDevices = 16;
constexpr size_t kMaxDeviceNameLength = 64;

struct OpenSlot {
  bool used = false;
  size_t length = 0;
  char name[kMaxDeviceNameLength];
};

std::mutex g_open_mutex;
std::array<OpenSlot, kMaxOpenDevices> g_open_slots;
size_t g_slots_end = 0;  // past the last slot in use: the rest are free

// The one device kept after its close (DeviceHandle::KeptWhenClosed), the
// name it was opened as and the back end that opened it. Under
// g_open_mutex; never destroyed, as the registries it refers to are used
// until the process exits.
struct KeptDevice {
  std::unique_ptr<DeviceHandle> handle;
  Hardware* hardware = nullptr;
  size_t length = 0;
  char name[kMaxDeviceNameLength];
};
KeptDevice& g_kept = *new KeptDevice;

enum : int { kInUse = -1, kNoSlot = -2 };

// The slot now holding `name`, or kInUse / kNoSlot; `kept` receives the
// kept device when it was opened as `name` through `hardware`.
int ClaimName(std::string_view name, Hardware* hardware,
              std::unique_ptr<DeviceHandle>* kept) {
  if (name.size() > kMaxDeviceNameLength) return kNoSlot;
  std::lock_guard<std::mutex> lock(g_open_mutex);
  int free_slot = kNoSlot;
  for (size_t i = 0; i < g_slots_end; ++i) {
    const OpenSlot& slot = g_open_slots[i];
    if (!slot.used) {
      if (free_slot == kNoSlot) free_slot = static_cast<int>(i);
      continue;
    }
    const std::string_view held(slot.name, slot.length);
    if (held == name || ascii::EqualsIgnoringCase(held, name)) return kInUse;
  }
  if (free_slot == kNoSlot) {
    if (g_slots_end == g_open_slots.size()) return kNoSlot;
    free_slot = static_cast<int>(g_slots_end++);
  }
  OpenSlot& slot = g_open_slots[static_cast<size_t>(free_slot)];
  slot.used = true;
  slot.length = name.size();
  std::copy(name.begin(), name.end(), slot.name);
  if (g_kept.handle && g_kept.hardware == hardware &&
      std::string_view(g_kept.name, g_kept.length) == name) {
    *kept = std::move(g_kept.handle);
  }
  return free_slot;
}

// Frees `slot`; a device in `keep` becomes the kept one, and `keep`
// receives the one it replaces (to destroy after the lock).
void ReleaseName(int slot, Hardware* hardware = nullptr,
                 std::unique_ptr<DeviceHandle>* keep = nullptr) {
  if (slot < 0) return;
  std::lock_guard<std::mutex> lock(g_open_mutex);
  OpenSlot& freed = g_open_slots[static_cast<size_t>(slot)];
  freed.used = false;
  if (keep != nullptr && *keep) {
    std::swap(g_kept.handle, *keep);
    g_kept.hardware = hardware;
    g_kept.length = freed.length;
    std::copy_n(freed.name, freed.length, g_kept.name);
  }
  while (g_slots_end > 0 && !g_open_slots[g_slots_end - 1].used) --g_slots_end;
}

void SetError(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
}

}  // namespace

Device::Device() = default;

Device::Device(Hardware* hardware, std::unique_ptr<DeviceHandle> handle, int slot)
    : hardware_(hardware), handle_(std::move(handle)), slot_(slot) {}

Device::~Device() {
  if (handle_) Close();
}

Device::Device(Device&& other) noexcept
    : hardware_(other.hardware_),
      handle_(std::move(other.handle_)),
      slot_(std::exchange(other.slot_, -1)) {}

Device& Device::operator=(Device&& other) noexcept {
  if (this != &other) {
    if (handle_) Close();
    hardware_ = other.hardware_;
    handle_ = std::move(other.handle_);
    slot_ = std::exchange(other.slot_, -1);
  }
  return *this;
}

Device Device::Open(std::string_view path, std::string* error) {
  if (path.substr(0, kDevicePrefix.size()) != kDevicePrefix ||
      path.size() == kDevicePrefix.size()) {
    SetError(error, std::string(path) + ": not a device path");
    return Device();
  }
  std::string_view name = path.substr(kDevicePrefix.size());
  Hardware& hardware = TheHardware();
  std::unique_ptr<DeviceHandle> kept;
  const int slot = ClaimName(name, &hardware, &kept);
  if (slot < 0) {
    SetError(error, std::string(path) +
                        (slot == kInUse ? ": in use" : ": too many devices open"));
    return Device();
  }
  if (kept && kept->Reopen()) return Device(&hardware, std::move(kept), slot);
  kept.reset();
  std::string reason;
  std::unique_ptr<DeviceHandle> handle = hardware.OpenDevice(name, &reason);
  if (!handle) {
    ReleaseName(slot);
    SetError(error, std::string(path) + ": " + reason);
    return Device();
  }
  return Device(&hardware, std::move(handle), slot);
}

bool Device::Control(uint32_t code, const void* input, size_t input_size,
                     void* output, size_t output_size, size_t* bytes_returned) {
  if (bytes_returned != nullptr) *bytes_returned = 0;
  if (!handle_) return false;
  if ((input == nullptr && input_size != 0) ||
      (output == nullptr && output_size != 0)) {
    return false;
  }
  size_t returned = 0;
  bool ok =
      handle_->Control(code, {static_cast<const uint8_t*>(input), input_size},
                       {static_cast<uint8_t*>(output), output_size}, &returned);
  if (bytes_returned != nullptr) {
    *bytes_returned = std::min(returned, output_size);
  }
  return ok;
}

bool Device::Close() {
  if (!handle_) return false;
  bool ok = handle_->Close();
  std::unique_ptr<DeviceHandle> handle = std::move(handle_);
  if (!handle->KeptWhenClosed()) handle.reset();
  ReleaseName(std::exchange(slot_, -1), hardware_, &handle);
  return ok;  // `handle` now holds the device kept before, if any: it goes
}

std::unique_ptr<DeviceHandle> TakeKeptDevice() {
  std::lock_guard<std::mutex> lock(g_open_mutex);
  return std::move(g_kept.handle);
}

bool ReadControllerPort(uint16_t port, uint8_t* value) {
  return IsControllerPort(port) && TheHardware().ReadControllerPort(port, value);
}

bool WriteControllerPort(uint16_t port, uint8_t value) {
  return IsControllerPort(port) && TheHardware().WriteControllerPort(port, value);
}

OsVersion GetOsVersion() { return Settings::Get().os_version(); }

}  // namespace platform
