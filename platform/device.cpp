#include "platform/device.h"

#include <algorithm>
#include <mutex>
#include <vector>
#include <utility>

#include "platform/ascii.h"
#include "platform/hardware.h"

namespace platform {
namespace {

constexpr std::string_view kDevicePrefix = "\\\\.\\";

bool IsControllerPort(uint16_t port) {
  return port == kControllerDataPort || port == kControllerStatusPort;
}

// Names of the devices open in this process (lower case): share mode 0.
// A handful at most, and a device is opened for each byte the filter driver
// carries: a plain list that keeps its room, not a tree of nodes.
std::mutex g_open_mutex;
std::vector<std::string>& OpenNames() {
  static auto* names = new std::vector<std::string>;  // used until exit
  return *names;
}

bool ClaimName(const std::string& key) {
  std::lock_guard<std::mutex> lock(g_open_mutex);
  std::vector<std::string>& names = OpenNames();
  if (std::find(names.begin(), names.end(), key) != names.end()) return false;
  names.push_back(key);
  return true;
}

void ReleaseName(const std::string& key) {
  std::lock_guard<std::mutex> lock(g_open_mutex);
  std::vector<std::string>& names = OpenNames();
  auto it = std::find(names.begin(), names.end(), key);
  if (it == names.end()) return;
  std::swap(*it, names.back());
  names.pop_back();
}

void SetError(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
}

}  // namespace

Device::Device() = default;

Device::Device(std::unique_ptr<DeviceHandle> handle, std::string key)
    : handle_(std::move(handle)), key_(std::move(key)) {}

Device::~Device() {
  if (handle_) Close();
}

Device::Device(Device&& other) noexcept
    : handle_(std::move(other.handle_)), key_(std::move(other.key_)) {}

Device& Device::operator=(Device&& other) noexcept {
  if (this != &other) {
    if (handle_) Close();
    handle_ = std::move(other.handle_);
    key_ = std::move(other.key_);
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
  std::string key = ascii::Lower(name);
  if (!ClaimName(key)) {
    SetError(error, std::string(path) + ": in use");
    return Device();
  }
  std::string reason;
  std::unique_ptr<DeviceHandle> handle = TheHardware().OpenDevice(name, &reason);
  if (!handle) {
    ReleaseName(key);
    SetError(error, std::string(path) + ": " + reason);
    return Device();
  }
  return Device(std::move(handle), std::move(key));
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
  handle_.reset();
  ReleaseName(key_);
  key_.clear();
  return ok;
}

bool ReadControllerPort(uint16_t port, uint8_t* value) {
  return IsControllerPort(port) && TheHardware().ReadControllerPort(port, value);
}

bool WriteControllerPort(uint16_t port, uint8_t value) {
  return IsControllerPort(port) && TheHardware().WriteControllerPort(port, value);
}

OsVersion GetOsVersion() { return Settings::Get().os_version(); }

}  // namespace platform
