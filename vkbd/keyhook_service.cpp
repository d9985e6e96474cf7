#include "vkbd/keyhook_service.h"

#include <atomic>
#include <bit>
#include <thread>

#include "common/keyhook.h"
#include "vkbd/firmware.h"

namespace vkbd {
namespace {

// The receivers read the shared fields as little-endian words in place.
static_assert(std::endian::native == std::endian::little);

using SteadyClock = std::chrono::steady_clock;

// What qdv_command reports for each answer of the keyboard.
struct AnswerResult {
  uint8_t answer;
  uint8_t result;
};
constexpr AnswerResult kAnswerResults[] = {
    {kAnswerAck, KEYHOOK_COMMAND_TAKEN},
    {kAnswerEcho, KEYHOOK_COMMAND_TAKEN},  // an echo is the byte taken, too
    {kAnswerResend, KEYHOOK_COMMAND_RESEND},
};

uint8_t ResultOf(std::optional<uint8_t> answer) {
  if (!answer) return KEYHOOK_COMMAND_NO_ANSWER;  // silent keyboard
  for (const AnswerResult& entry : kAnswerResults)
    if (entry.answer == *answer) return entry.result;
  return KEYHOOK_COMMAND_NO_ANSWER;
}

// How often a hand-over looks whether its receivers are done.
constexpr std::chrono::microseconds kHandoverPoll{50};

// The one service whose hook is installed in this process (the host
// layer's hook procedures take no context).
std::atomic<KeyhookService*> g_hook_owner{nullptr};
std::atomic<platform::HookHandle> g_hook_handle{0};

// Lowers the shared receiver count by |n|, never below 0 (a receiver that
// died and a count made anew can leave it lower than this process thinks).
void LowerCount(uint32_t* field, uint32_t n) {
  std::atomic_ref count(*field);
  uint32_t seen = count.load();
  while (!count.compare_exchange_weak(seen, seen > n ? seen - n : 0)) {
  }
}

// Polls |done| until it holds or the hand-over time-out passes.
template <class Done>
bool WaitUntil(Done done) {
  const auto give_up = std::chrono::steady_clock::now() + kHandoverTimeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(kHandoverPoll);
  }
  return true;
}

uint32_t* ReceiverCountIn(const platform::SharedView& view) {
  return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(view.data()) +
                                     KEYHOOK_RECEIVERS);
}

}  // namespace

struct KeyhookService::Field {
  size_t pending;
  size_t code;
  size_t ack;
  platform::Event* event;
  SteadyClock::time_point* free_at;
};

KeyhookService::~KeyhookService() {
  Release();
  std::lock_guard lock(objects_mutex_);
  WithdrawRegistrationsLocked();
  CloseObjectsLocked();
}

void KeyhookService::Connect(UsbKeyboard* keyboard) {
  std::lock_guard lock(command_mutex_);
  keyboard_ = keyboard;
}

bool KeyhookService::CreateObjects(std::string* error) {
  std::lock_guard lock(objects_mutex_);
  return CreateObjectsLocked(error);
}

bool KeyhookService::CreateObjectsLocked(std::string* error) {
  if (view_.ok()) return true;
  bool existed = false;
  platform::SharedMemory section = platform::SharedMemory::Create(
      KEYHOOK_SHARED_MEMORY_NAME, KEYHOOK_SHARED_MEMORY_SIZE, &existed, error);
  if (!section.ok()) return false;
  platform::SharedView view = section.Map(error);
  if (!view.ok()) return false;
  platform::Event down =
      platform::Event::Create(KEYHOOK_EVENT_DOWN_NAME,
                              platform::EventReset::kManual, false, nullptr,
                              error);
  if (!down.ok()) return false;
  platform::Event up = platform::Event::Create(
      KEYHOOK_EVENT_UP_NAME, platform::EventReset::kManual, false, nullptr,
      error);
  if (!up.ok()) return false;

  section_ = std::move(section);
  view_ = std::move(view);
  down_event_ = std::move(down);
  up_event_ = std::move(up);
  // A section made anew starts with no receivers; this process's
  // registrations (kept across ReleaseKeyhook/InitKeyhook, as the USB
  // transport's re-arm expects) are still in force.
  if (!existed && own_receivers_ != 0)
    std::atomic_ref(*FieldAt(KEYHOOK_RECEIVERS)).store(own_receivers_);
  return true;
}

void KeyhookService::CloseObjectsLocked() {
  view_.Unmap();
  section_ = platform::SharedMemory();
  down_event_ = platform::Event();
  up_event_ = platform::Event();
}

void KeyhookService::WithdrawRegistrationsLocked() {
  if (own_receivers_ == 0 || !view_.ok()) return;
  LowerCount(ReceiverCountIn(view_), own_receivers_);
  own_receivers_ = 0;
}

uint32_t* KeyhookService::FieldAt(size_t offset) const {
  return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(view_.data()) +
                                     offset);
}

bool KeyhookService::Init() {
  std::lock_guard lock(command_mutex_);
  if (hook_ != 0) return true;
  if (keyboard_ == nullptr || !CreateObjects()) return false;
  KeyhookService* none = nullptr;
  if (!g_hook_owner.compare_exchange_strong(none, this)) return false;
  hook_ = platform::SetKeyboardHook(&KeyhookService::HookProc);
  g_hook_handle.store(hook_);
  if (hook_ == 0) g_hook_owner.store(nullptr);
  return hook_ != 0;
}

bool KeyhookService::Release() {
  std::lock_guard lock(command_mutex_);
  if (hook_ != 0) {
    platform::UnhookKeyboardHook(hook_);
    hook_ = 0;
    g_hook_handle.store(0);
    g_hook_owner.store(nullptr);
  }
  std::lock_guard objects_lock(objects_mutex_);
  CloseObjectsLocked();
  return true;
}

bool KeyhookService::active() const {
  std::lock_guard lock(command_mutex_);
  return hook_ != 0;
}

uint8_t KeyhookService::Command(std::span<const uint8_t> bytes) {
  std::lock_guard lock(command_mutex_);
  if (hook_ == 0 || keyboard_ == nullptr || bytes.empty())
    return KEYHOOK_COMMAND_NO_ANSWER;
  uint8_t result = KEYHOOK_COMMAND_TAKEN;
  for (uint8_t byte : bytes) {
    answer_.reset();
    keyboard_->Receive(byte);  // replies are handed over inside
    if (result == KEYHOOK_COMMAND_TAKEN) result = ResultOf(answer_);
  }
  return result;
}

bool KeyhookService::InsertReceiver() {
  std::lock_guard lock(objects_mutex_);
  if (!CreateObjectsLocked(nullptr)) return false;
  std::atomic_ref(*FieldAt(KEYHOOK_RECEIVERS)).fetch_add(1);
  ++own_receivers_;
  return true;
}

bool KeyhookService::DeleteReceiver() {
  std::lock_guard lock(objects_mutex_);
  if (own_receivers_ == 0) return false;
  --own_receivers_;
  if (view_.ok()) {
    LowerCount(ReceiverCountIn(view_), 1);
    return true;
  }
  // Released already: the count lives on in the section while others hold
  // it, so take the registration out there.
  platform::SharedMemory section = platform::SharedMemory::Open(
      KEYHOOK_SHARED_MEMORY_NAME, KEYHOOK_SHARED_MEMORY_SIZE);
  if (!section.ok()) return true;  // gone, and the count with it
  platform::SharedView view = section.Map();
  if (view.ok()) LowerCount(ReceiverCountIn(view), 1);
  return true;
}

uint32_t KeyhookService::Receivers() const {
  std::lock_guard lock(objects_mutex_);
  if (!view_.ok()) return 0;
  return std::atomic_ref(*FieldAt(KEYHOOK_RECEIVERS)).load();
}

bool KeyhookService::Post(UsbKeyEvent event) {
  std::lock_guard lock(objects_mutex_);
  if (!view_.ok()) return false;
  const uint32_t receivers =
      std::atomic_ref(*FieldAt(KEYHOOK_RECEIVERS)).load();
  if (receivers == 0) return true;  // nobody listens: the code is gone

  const Field field =
      event.key_up
          ? Field{KEYHOOK_UP_PENDING, KEYHOOK_UP_CODE, KEYHOOK_UP_ACK,
                  &up_event_, &up_free_at_}
          : Field{KEYHOOK_DOWN_PENDING, KEYHOOK_DOWN_CODE, KEYHOOK_DOWN_ACK,
                  &down_event_, &down_free_at_};
  std::this_thread::sleep_until(*field.free_at);

  std::atomic_ref pending(*FieldAt(field.pending));
  std::atomic_ref ack(*FieldAt(field.ack));
  std::atomic_ref(*FieldAt(field.code)).store(event.code);
  ack.store(0);
  // The service counts itself as the last taker. A receiver resets the
  // event only when it reads 1 before its decrement, and two receivers
  // woken together can both read 2, leave the event set and take the code
  // again. Counting one more keeps every receiver from reading 1: the
  // service resets the event once they all took it, then releases them.
  pending.store(receivers + 1);  // seq_cst: code and ack are visible first
  field.event->Set();
  const bool taken = WaitUntil([&] { return pending.load() == 1; });
  field.event->Reset();
  pending.store(0);
  if (taken) WaitUntil([&] { return ack.load() == 1; });
  *field.free_at = SteadyClock::now() + (receivers == 1
                                             ? kFieldReuseDelay
                                             : kFieldReuseDelaySeveral);
  return taken;
}

intptr_t QDV_STDCALL KeyhookService::HookProc(int code, uintptr_t virtual_key,
                                              intptr_t flags) {
  const platform::HookHandle self = g_hook_handle.load();
  if (code == platform::kHcAction) {
    if (KeyhookService* owner = g_hook_owner.load())
      owner->PostKeystroke(static_cast<uint32_t>(flags));
  }
  // The keystroke goes on: the service watches, it does not swallow.
  return platform::CallNextKeyboardHook(self, code, virtual_key, flags);
}

void KeyhookService::PostKeystroke(uint32_t flags) {
  const auto scancode =
      static_cast<uint8_t>((flags & platform::kFlagScancodeMask) >> 16);
  if ((flags & platform::kFlagRelease) != 0) {
    Post(UsbKeyEvent{scancode, true});
  } else {
    Post(UsbEventForByte(scancode));  // a make code 0x00 needs its escape
  }
}

void KeyhookService::Answer(uint8_t byte) { answer_ = byte; }

void KeyhookService::Type(std::span<const uint8_t> scancodes) {
  platform::InjectScancodes(scancodes.data(), scancodes.size());
}

// A USB keyboard has no serial line; nothing the firmware sends on the USB
// attachment comes here.
void KeyhookService::SendSerial(std::span<const uint8_t>) {}

void KeyhookService::SendUsb(std::span<const UsbKeyEvent> events) {
  for (const UsbKeyEvent& event : events) Post(event);
}

}  // namespace vkbd
