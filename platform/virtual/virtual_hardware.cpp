#include "platform/virtual/virtual_hardware.h"

#include <atomic>
#include <condition_variable>
#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/vkbd_attach.h"
#include "platform/ascii.h"
#include "platform/device.h"
#include "platform/hardware.h"
#include "platform/module.h"
#include "platform/settings.h"
#include "platform/virtual/virtual_back_end.h"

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
  // The devices as registered: two at most, looked up for each open of the
  // filter driver (a transfer's bytes mostly reuse the device closed last),
  // so a list compared in place, without a lower-cased copy of the name,
  // each entry handed out as it is.
  std::vector<std::shared_ptr<const RegisteredDevice>> devices;
  std::atomic<uint64_t> device_changes{0};  // DeviceRegistrations()
  std::shared_ptr<PortProvider> ports;
  // Anything was ever registered: the process brings its own hardware and
  // never gets the default keyboard.
  bool ever_registered = false;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;  // never destroyed: used at exit
  return *registry;
}

std::vector<std::shared_ptr<const RegisteredDevice>>::iterator FindDevice(
    Registry& r, std::string_view name) {
  // The name as registered first: the libraries spell it so, byte for byte.
  auto it = std::find_if(r.devices.begin(), r.devices.end(),
                         [name](const auto& d) { return d->name == name; });
  if (it != r.devices.end()) return it;
  return std::find_if(r.devices.begin(), r.devices.end(), [name](const auto& d) {
    return ascii::EqualsIgnoringCase(d->name, name);
  });
}

// The one attempt per process to attach the default keyboard.
struct DefaultKeyboard {
  enum class State { kNotTried, kAttaching, kDone };
  std::mutex mutex;
  std::condition_variable done;
  State state = State::kNotTried;
  std::thread::id attaching_thread;
  Module library;  // kept loaded: its objects are registered for good
  std::string problem;  // why the attempt attached nothing
  // kDone, readable without the lock: every hardware lookup asks (the
  // controller-port path does so for each status read it polls).
  std::atomic<bool> settled{false};
};

DefaultKeyboard& TheDefaultKeyboard() {
  static DefaultKeyboard* keyboard = new DefaultKeyboard;  // used at exit
  return *keyboard;
}

bool EverRegistered() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.ever_registered;
}

// Read at each lookup until the attempt is made, so a process whose
// settings change before it first needs hardware follows them. Only the
// virtual back end's process gets the keyboard: not one on real hardware,
// nor a test that brought hardware of its own.
bool DefaultWanted(std::string* why_not) {
  if (&TheHardware() != &VirtualBackEnd()) {
    *why_not = std::string("none under the ") + TheHardware().name() + " back end";
    return false;
  }
  if (!Settings::Get().attach_virtual_keyboard()) {
    *why_not = "none plugged in ([vkbd] attach=no)";
    return false;
  }
  return true;
}

// Loads the virtual keyboard's library and has it attach the keyboard.
// Returns the library to keep, or an empty one with `problem` set when
// nothing was attached.
Module LoadAndAttach(std::string* problem) {
  std::string error;
  Module library = Module::Load(kVkbdLibraryName, &error);
  if (!library.ok()) {
    *problem = "its library cannot be loaded: " + error;
    return Module();
  }
  auto attach = library.Function<QdvVkbdAttachProcessKeyboardProc>(
      kAttachProcessKeyboardExport);
  if (attach == nullptr || attach() == 0) {
    *problem = "it could not be plugged in (its warning is on stderr)";
    return Module();
  }
  return library;
}

}  // namespace

void AttachDefaultVirtualKeyboard() {
  DefaultKeyboard& d = TheDefaultKeyboard();
  if (d.settled.load(std::memory_order_acquire)) return;
  {
    std::unique_lock<std::mutex> lock(d.mutex);
    if (d.state == DefaultKeyboard::State::kDone) return;
    if (d.state == DefaultKeyboard::State::kAttaching) {
      // The attach itself looking for hardware must not wait for itself.
      if (d.attaching_thread == std::this_thread::get_id()) return;
      d.done.wait(lock,
                  [&] { return d.state == DefaultKeyboard::State::kDone; });
      return;
    }
    if (EverRegistered()) {
      d.state = DefaultKeyboard::State::kDone;
      d.settled.store(true, std::memory_order_release);
      return;
    }
    if (!DefaultWanted(&d.problem)) return;
    d.problem.clear();
    d.state = DefaultKeyboard::State::kAttaching;
    d.attaching_thread = std::this_thread::get_id();
  }
  // Without the lock: loading runs the library's initialisers, and the
  // attach registers its objects here.
  std::string problem;
  Module library = LoadAndAttach(&problem);
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    d.library = std::move(library);
    d.problem = std::move(problem);
    d.state = DefaultKeyboard::State::kDone;
    d.settled.store(true, std::memory_order_release);
  }
  d.done.notify_all();
}

std::string DefaultVirtualKeyboardProblem() {
  DefaultKeyboard& d = TheDefaultKeyboard();
  std::lock_guard<std::mutex> lock(d.mutex);
  return d.problem;
}

namespace {

// A single-slot registration: replaces what the slot held. The replaced
// object is released after the lock is gone, so its destructor may call back.
template <class T>
void Replace(std::shared_ptr<T> Registry::*slot, std::shared_ptr<T> value) {
  Registry& r = TheRegistry();
  std::shared_ptr<T> released;
  std::lock_guard<std::mutex> lock(r.mutex);
  if (value) r.ever_registered = true;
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
  AttachDefaultVirtualKeyboard();
  return Current(&Registry::serial_peer);
}

void RegisterDeviceProvider(std::string_view name,
                            std::shared_ptr<DeviceProvider> provider) {
  Registry& r = TheRegistry();
  // Released after the lock, as their destructors may call back in.
  std::shared_ptr<const RegisteredDevice> released;
  std::unique_ptr<DeviceHandle> dropped;
  std::lock_guard<std::mutex> lock(r.mutex);
  if (provider) r.ever_registered = true;
  auto it = FindDevice(r, name);
  if (it != r.devices.end()) {
    released = std::move(*it);
    r.devices.erase(it);
  }
  if (provider) {
    r.devices.push_back(std::make_shared<const RegisteredDevice>(
        RegisteredDevice{std::string(name), std::move(provider)}));
  }
  r.device_changes.fetch_add(1);
  dropped = TakeKeptDevice();  // it may hold what was just replaced
}

void UnregisterDeviceProvider(std::string_view name,
                              const DeviceProvider* provider) {
  Registry& r = TheRegistry();
  // Released after the lock, as their destructors may call back in.
  std::shared_ptr<const RegisteredDevice> released;
  std::unique_ptr<DeviceHandle> dropped;
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = FindDevice(r, name);
  if (it == r.devices.end() || (*it)->provider.get() != provider) return;
  released = std::move(*it);
  r.devices.erase(it);
  r.device_changes.fetch_add(1);
  dropped = TakeKeptDevice();  // it may hold what was just replaced
}

std::shared_ptr<const RegisteredDevice> RegisteredDeviceNamed(std::string_view name) {
  AttachDefaultVirtualKeyboard();
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = FindDevice(r, name);
  return it == r.devices.end() ? nullptr : *it;
}

uint64_t DeviceRegistrations() { return TheRegistry().device_changes.load(); }

void RegisterPortProvider(std::shared_ptr<PortProvider> provider) {
  Replace(&Registry::ports, std::move(provider));
}

void UnregisterPortProvider(const PortProvider* provider) {
  ReleaseIf(&Registry::ports, provider);
}

std::shared_ptr<PortProvider> RegisteredPortProvider() {
  AttachDefaultVirtualKeyboard();
  return Current(&Registry::ports);
}

}  // namespace platform
