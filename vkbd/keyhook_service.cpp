#include "vkbd/keyhook_service.h"

#include <array>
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

// How a hand-over waits for its receivers. It looks again at once for
// kSpin: a receiver already awake answers within microseconds. Then it
// sleeps on the fields it waits for, woken by the receivers that report
// (common/keyhook.h), and looks again at least every kSleepStep, or every
// kSleepStepSilent while a counted receiver does not report (nobody wakes
// the service for that one). Every kPruneEvery of waiting it looks whether
// a counted receiver's process has ended.
constexpr std::chrono::microseconds kSpin{20};
constexpr std::chrono::microseconds kSleepStep{1000};
constexpr std::chrono::microseconds kSleepStepSilent{50};
constexpr std::chrono::milliseconds kPruneEvery{10};

using WatchList = std::array<platform::WatchedField, KEYHOOK_SLOTS>;

// The one service whose hook is installed in this process (the host
// layer's hook procedures take no context).
std::atomic<KeyhookService*> g_hook_owner{nullptr};
std::atomic<platform::HookHandle> g_hook_handle{0};

}  // namespace

struct KeyhookService::Field {
  size_t pending;
  size_t code;
  size_t ack;
  size_t serial;
  bool key_up;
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
  receivers_.Attach(view_.data());
  // A section made anew starts with no receivers; this process's
  // registrations (kept across ReleaseKeyhook/InitKeyhook, as the USB
  // transport's re-arm expects) are still in force.
  if (!existed)
    for (uint32_t i = 0; i < own_receivers_; ++i) receivers_.Insert();
  return true;
}

void KeyhookService::CloseObjectsLocked() {
  receivers_.Attach(nullptr);
  view_.Unmap();
  section_ = platform::SharedMemory();
  down_event_ = platform::Event();
  up_event_ = platform::Event();
}

void KeyhookService::WithdrawRegistrationsLocked() {
  RemoveRegistrationsLocked(own_receivers_);
  own_receivers_ = 0;
}

void KeyhookService::RemoveRegistrationsLocked(uint32_t count) {
  if (count == 0) return;
  if (view_.ok()) {
    for (uint32_t i = 0; i < count; ++i) receivers_.Remove();
    return;
  }
  // Released already: the registrations live on in the section while
  // others hold it (a live process's slot is never pruned), so take them
  // out there.
  platform::SharedMemory section = platform::SharedMemory::Open(
      KEYHOOK_SHARED_MEMORY_NAME, KEYHOOK_SHARED_MEMORY_SIZE);
  if (!section.ok()) return;  // gone, and the registrations with it
  platform::SharedView view = section.Map();
  if (!view.ok()) return;
  KeyhookReceivers receivers;
  receivers.Attach(view.data());
  for (uint32_t i = 0; i < count; ++i) receivers.Remove();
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
  receivers_.Insert();
  ++own_receivers_;
  return true;
}

bool KeyhookService::DeleteReceiver() {
  std::lock_guard lock(objects_mutex_);
  if (own_receivers_ == 0) return false;
  --own_receivers_;
  RemoveRegistrationsLocked(1);
  return true;
}

uint32_t KeyhookService::Receivers() const {
  std::lock_guard lock(objects_mutex_);
  return receivers_.Count();
}

template <class Done, class Watch>
bool KeyhookService::AwaitLocked(Done done, Watch watch,
                                 std::chrono::microseconds step) {
  const SteadyClock::time_point start = SteadyClock::now();
  const SteadyClock::time_point give_up = start + kHandoverTimeout;
  SteadyClock::time_point next_prune = start + kPruneEvery;
  while (!done()) {
    const SteadyClock::time_point now = SteadyClock::now();
    if (now >= give_up) return false;
    if (now - start < kSpin) {
      std::this_thread::yield();
    } else if (now >= next_prune) {
      receivers_.Prune();
      next_prune = now + kPruneEvery;
    } else {
      WatchList fields;
      const size_t count = watch(&fields);
      if (count != 0)
        platform::WaitForFieldChange(std::span(fields.data(), count), step);
    }
  }
  return true;
}

bool KeyhookService::Post(UsbKeyEvent event) {
  std::lock_guard lock(objects_mutex_);
  if (!view_.ok()) return false;
  receivers_.Prune();  // a receiver killed while registered is no taker
  const uint32_t receivers = receivers_.Count();
  if (receivers == 0) return true;  // nobody listens: the code is gone
  KeyhookReceivers::SlotList reporters{};
  const size_t reporting = receivers_.Reporters(&reporters);
  const bool all_report = reporting == receivers;

  const Field field =
      event.key_up
          ? Field{KEYHOOK_UP_PENDING, KEYHOOK_UP_CODE, KEYHOOK_UP_ACK,
                  KEYHOOK_UP_SERIAL, true, &up_event_, &up_free_at_}
          : Field{KEYHOOK_DOWN_PENDING, KEYHOOK_DOWN_CODE, KEYHOOK_DOWN_ACK,
                  KEYHOOK_DOWN_SERIAL, false, &down_event_, &down_free_at_};
  if (!all_report) std::this_thread::sleep_until(*field.free_at);

  uint32_t* pending_field = FieldAt(field.pending);
  std::atomic_ref pending(*pending_field);
  std::atomic_ref ack(*FieldAt(field.ack));
  std::atomic_ref serial_field(*FieldAt(field.serial));
  const uint32_t serial = serial_field.load() + 1;
  serial_field.store(serial);
  std::atomic_ref(*FieldAt(field.code)).store(event.code);
  ack.store(0);
  // The service counts itself as the last taker. A receiver resets the
  // event only when it reads 1 before its decrement, and two receivers
  // woken together can both read 2, leave the event set and take the code
  // again. Counting one more keeps every receiver from reading 1: the
  // service resets the event once they all took it, then releases them.
  pending.store(receivers + 1);  // seq_cst: code, ack and serial come first
  field.event->Set();
  const std::chrono::microseconds step =
      all_report ? kSleepStep : kSleepStepSilent;
  bool taken = AwaitLocked(
      [&] { return pending.load() == 1; },
      [&](WatchList* fields) {
        (*fields)[0] = {pending_field, pending.load()};
        return size_t{1};
      },
      step);
  field.event->Reset();
  pending.store(0);
  platform::WakeFieldWaiters(pending_field);

  if (taken && all_report) {
    // Every receiver reports: the fields are free once each has reported
    // this code (or gone away meanwhile).
    const std::span<const uint32_t> slots(reporters.data(), reporting);
    auto waiting = [&](uint32_t slot) {
      return receivers_.Reporting(slot) &&
             std::atomic_ref(*receivers_.Taken(slot, field.key_up)).load() !=
                 serial;
    };
    taken = AwaitLocked(
        [&] {
          for (uint32_t slot : slots)
            if (waiting(slot)) return false;
          return true;
        },
        [&](WatchList* fields) {
          size_t count = 0;
          for (uint32_t slot : slots) {
            const uint32_t* taken_field = receivers_.Taken(slot, field.key_up);
            if (waiting(slot))
              (*fields)[count++] = {taken_field,
                                    std::atomic_ref(*taken_field).load()};
          }
          return count;
        },
        step);
  } else if (taken) {
    // One acknowledgement shows only that one receiver is done: the margin
    // of time covers the others (see kFieldReuseDelay).
    AwaitLocked([&] { return ack.load() == 1; },
                [&](WatchList* fields) {
                  (*fields)[0] = {FieldAt(field.ack), ack.load()};
                  return size_t{1};
                },
                step);
    *field.free_at = SteadyClock::now() + (receivers == 1
                                               ? kFieldReuseDelay
                                               : kFieldReuseDelaySeveral);
  }
  if (!taken) std::atomic_ref(*FieldAt(KEYHOOK_HANDOVER_TIMEOUTS)).fetch_add(1);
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
