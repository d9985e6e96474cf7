#include "qdvusb/usb_hook_link.h"

#include "common/keyhook.h"
#include "platform/clock.h"
#include "qdvusb/service_path.h"

namespace qdvusb {
namespace {

constexpr uint8_t kSuccess = 0;
constexpr uint8_t kFailure = 1;

}  // namespace

UsbHookLink::~UsbHookLink() { Unload(); }

bool UsbHookLink::Load(const void* self, std::string* reason) {
  std::string path;
  if (!FindServicePath(self, &path, reason) || !service_.Bind(path, reason)) {
    Unload();
    return false;
  }
  section_ = platform::SharedMemory::Create(KEYHOOK_SHARED_MEMORY_NAME,
                                            KEYHOOK_SHARED_MEMORY_SIZE,
                                            nullptr, reason);
  if (section_.ok()) view_ = section_.Map(reason);
  if (view_.ok()) down_event_ = platform::Event::Open(KEYHOOK_EVENT_DOWN_NAME, reason);
  if (down_event_.ok()) up_event_ = platform::Event::Open(KEYHOOK_EVENT_UP_NAME, reason);
  if (!up_event_.ok()) {
    Unload();
    return false;
  }
  receive_queue_.Clear();
  worker_ = std::make_unique<HookWorker>(view_.data(), &down_event_,
                                         &up_event_, &receive_queue_);
  return true;
}

void UsbHookLink::Unload() {
  std::lock_guard lock(control_);
  // A worker left running would go on in code about to be unmapped.
  if (worker_) worker_->Stop();
  if (hook_active_) {
    service_.DeleteKeyboard();
    if (service_.ReleaseKeyhook() != 0) hook_active_ = false;
  }
  worker_.reset();
  service_.Unbind();
  section_ = platform::SharedMemory();
  view_.Unmap();
  down_event_ = platform::Event();
  up_event_ = platform::Event();
}

bool UsbHookLink::Arm() {
  if (service_.InitKeyhook() == 0) {
    service_.ReleaseKeyhook();
    return false;
  }
  hook_active_ = true;
  return true;
}

uint8_t UsbHookLink::Open() {
  std::lock_guard lock(control_);
  if (hook_active_) return kSuccess;
  if (!Arm()) return kFailure;
  service_.InsertKeyboard();
  if (!worker_->running() && !worker_->Start()) {
    // Without its worker the link would be open yet never receive.
    service_.DeleteKeyboard();
    if (service_.ReleaseKeyhook() != 0) hook_active_ = false;
    return kFailure;
  }
  return kSuccess;
}

uint8_t UsbHookLink::Close() {
  std::lock_guard lock(control_);
  worker_->Stop();
  if (!hook_active_) return kFailure;
  service_.DeleteKeyboard();
  if (service_.ReleaseKeyhook() == 0) return kFailure;
  hook_active_ = false;
  return kSuccess;
}

uint8_t UsbHookLink::Check() {
  std::lock_guard lock(control_);
  if (hook_active_) {
    if (service_.ReleaseKeyhook() == 0) return kFailure;
    hook_active_ = false;
  }
  return Arm() ? kSuccess : kFailure;
}

uint8_t UsbHookLink::Clear() {
  receive_queue_.Clear();
  return kSuccess;
}

uint8_t UsbHookLink::Read(uint8_t* buffer, uint32_t count,
                          uint32_t timeout_ms) {
  if (buffer == nullptr) return kFailure;
  bool armed;
  {
    std::lock_guard lock(control_);
    armed = hook_active_;
  }
  size_t stored = 0;
  if (count != 0 && timeout_ms != 0 && armed) {
    // The caller's own deadline, on the scaled clock: no other reader on
    // the machine can move it.
    const platform::Deadline deadline(timeout_ms);
    stored = receive_queue_.Take(buffer, count, deadline.end());
  }
  if (stored != 0) return kSuccess;
  buffer[0] = 0;
  return kFailure;
}

uint8_t UsbHookLink::Send(uint32_t byte) {
  std::lock_guard lock(control_);
  if (!hook_active_ && !Arm()) return kFailure;
  // The service takes the byte at its address; only the low byte goes.
  const auto value = static_cast<uint8_t>(byte);
  return static_cast<uint8_t>(service_.qdv_command(&value, 1));
}

}  // namespace qdvusb
