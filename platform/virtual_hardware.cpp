#include "platform/virtual_hardware.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "platform/ascii.h"

namespace platform {
namespace {

// One registry per process (libqdvplatform.so exists once), guarded by one
// lock. Callers get a copy of the shared reference and use it unlocked, so
// a peer may register or unregister from inside its own methods. A replaced
// object is released after the lock (`released` is declared before the
// guard), since its destructor may call back in.
struct Registry {
  std::mutex mutex;
  std::shared_ptr<SerialPeer> serial_peer;
  // Lower-cased name -> the name as registered and its provider.
  std::map<std::string, std::pair<std::string, std::shared_ptr<DeviceProvider>>>
      devices;
  std::shared_ptr<PortProvider> ports;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;  // never destroyed: used at exit
  return *registry;
}

std::string DeviceKey(std::string_view name) { return ascii::Lower(name); }

}  // namespace

namespace {

// A single-slot registration: replaces what the slot held. The replaced
// object is released after the lock is gone, so its destructor may call back.
template <class T>
void Replace(std::shared_ptr<T> Registry::*slot, std::shared_ptr<T> value) {
  Registry& r = TheRegistry();
  std::shared_ptr<T> released;
  std::lock_guard<std::mutex> lock(r.mutex);
  released = std::move(r.*slot);
  r.*slot = std::move(value);
}

// Empties the slot only when it still holds `object`, so a stale
// unregistration never removes a successor.
template <class T>
void ReleaseIf(std::shared_ptr<T> Registry::*slot, const T* object) {
  Registry& r = TheRegistry();
  std::shared_ptr<T> released;
  std::lock_guard<std::mutex> lock(r.mutex);
  if ((r.*slot).get() == object) released = std::move(r.*slot);
}

template <class T>
std::shared_ptr<T> Current(std::shared_ptr<T> Registry::*slot) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.*slot;
}

}  // namespace

void RegisterSerialPeer(std::shared_ptr<SerialPeer> peer) {
  Replace(&Registry::serial_peer, std::move(peer));
}

void UnregisterSerialPeer(const SerialPeer* peer) {
  ReleaseIf(&Registry::serial_peer, peer);
}

std::shared_ptr<SerialPeer> RegisteredSerialPeer() {
  return Current(&Registry::serial_peer);
}

void RegisterDeviceProvider(std::string_view name,
                            std::shared_ptr<DeviceProvider> provider) {
  Registry& r = TheRegistry();
  std::shared_ptr<DeviceProvider> released;
  std::lock_guard<std::mutex> lock(r.mutex);
  auto& slot = r.devices[DeviceKey(name)];
  released = std::move(slot.second);
  slot = {std::string(name), std::move(provider)};
  if (!slot.second) r.devices.erase(DeviceKey(name));
}

void UnregisterDeviceProvider(std::string_view name,
                              const DeviceProvider* provider) {
  Registry& r = TheRegistry();
  std::shared_ptr<DeviceProvider> released;
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.devices.find(DeviceKey(name));
  if (it == r.devices.end() || it->second.second.get() != provider) return;
  released = std::move(it->second.second);
  r.devices.erase(it);
}

std::shared_ptr<DeviceProvider> RegisteredDeviceProvider(
    std::string_view name, std::string* registered_name) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.devices.find(DeviceKey(name));
  if (it == r.devices.end()) return nullptr;
  *registered_name = it->second.first;
  return it->second.second;
}

void RegisterPortProvider(std::shared_ptr<PortProvider> provider) {
  Replace(&Registry::ports, std::move(provider));
}

void UnregisterPortProvider(const PortProvider* provider) {
  ReleaseIf(&Registry::ports, provider);
}

std::shared_ptr<PortProvider> RegisteredPortProvider() {
  return Current(&Registry::ports);
}

}  // namespace platform
