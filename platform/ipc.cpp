#include "platform/ipc.h"

#include <errno.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <optional>
#include <utility>

#include "platform/clock.h"
#include "platform/futex.h"
#include "platform/hardware.h"
#include "platform/shared_segment.h"

namespace platform {

// Gives WaitAny the segments behind Event handles.
struct WaitAnyAccess {
  static SharedSegment* Segment(const Event* event) {
    return event ? event->segment_.get() : nullptr;
  }
};

namespace {

// The low bit of an event's word is "signalled", of the timer's "armed"; the
// rest counts generations (see SegmentHeader::word).
constexpr uint32_t kSignalBit = 1;
constexpr uint32_t kGeneration = 2;

constexpr size_t kMaxNameLength = 200;

constexpr int64_t kNsPerSecond = 1'000'000'000;

int64_t NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * kNsPerSecond + now.tv_nsec;
}

timespec ToTimespec(int64_t ns) {
  return timespec{static_cast<time_t>(ns / kNsPerSecond),
                  static_cast<long>(ns % kNsPerSecond)};
}

// The end of a time-out, scaled like every span of the host layer; none for
// kWaitForever.
std::optional<int64_t> DeadlineNs(uint32_t timeout_ms) {
  if (timeout_ms == kWaitForever) return std::nullopt;
  return NowNs() + ScaledDuration(timeout_ms).count();
}

bool Fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

struct EventInit {
  EventReset reset;
  bool initially_set;
};

void InitEvent(SegmentHeader* header, const void* arg) {
  auto init = static_cast<const EventInit*>(arg);
  header->flags = init->reset == EventReset::kManual ? kEventManualReset : 0;
  header->word.store(init->initially_set ? kSignalBit : 0,
                     std::memory_order_relaxed);
}

bool IsManual(const SegmentHeader* header) {
  return (header->flags & kEventManualReset) != 0;
}

// Whether the event releases a waiter that last saw |*seen| (nullptr: a
// first look), taking an auto-reset signal. Afterwards |*seen| holds the
// word as now read: the value to sleep on.
bool TryTake(SegmentHeader* header, uint32_t* seen, bool first_look) {
  uint32_t word = header->word.load(std::memory_order_acquire);
  for (;;) {
    if (IsManual(header)) {
      // A set that came and was reset again since the last look still
      // released this waiter, as SetEvent releases all current waiters.
      bool released = (word & kSignalBit) != 0 ||
                      (!first_look && (word >> 1) != (*seen >> 1));
      *seen = word;
      return released;
    }
    if ((word & kSignalBit) == 0) {
      *seen = word;
      return false;
    }
    if (header->word.compare_exchange_weak(word, word & ~kSignalBit,
                                           std::memory_order_acq_rel)) {
      return true;
    }
  }
}

WaitAnyResult WaitOnSegments(std::span<SharedSegment* const> segments,
                             uint32_t timeout_ms, std::string* error) {
  std::optional<int64_t> deadline = DeadlineNs(timeout_ms);
  uint32_t seen[kMaxWaitObjects] = {};
  FutexWord words[kMaxWaitObjects] = {};
  bool first_look = true;
  for (;;) {
    for (size_t i = 0; i < segments.size(); ++i) {
      if (TryTake(segments[i]->header(), &seen[i], first_look)) {
        return {WaitStatus::kSignaled, i};
      }
      words[i] = {&segments[i]->header()->word, seen[i]};
    }
    first_look = false;
    // Looked at once more after the deadline, so a zero time-out still sees
    // what is signalled.
    if (deadline && NowNs() >= *deadline) return {WaitStatus::kTimedOut, 0};
    timespec end = deadline ? ToTimespec(*deadline) : timespec{};
    FutexResult result = FutexWaitAny(std::span(words, segments.size()),
                                      deadline ? &end : nullptr);
    if (result == FutexResult::kFailed) {
      Fail(error, std::string("wait failed: ") + strerror(errno));
      return {WaitStatus::kFailed, 0};
    }
  }
}

}  // namespace

bool IpcObjectPath(std::string_view windows_name, std::string* posix_name,
                   std::string* error) {
  std::string quoted = "\"" + std::string(windows_name) + "\"";
  if (windows_name.empty()) return Fail(error, "an object name is empty");
  if (windows_name.size() > kMaxNameLength) {
    return Fail(error, quoted + " is longer than " +
                           std::to_string(kMaxNameLength) + " bytes");
  }
  for (char c : windows_name) {
    auto u = static_cast<unsigned char>(c);
    // '\\' would be a namespace ("Global\\") on Windows, '/' a directory
    // here: neither has a meaning we could give it.
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7f) {
      return Fail(error, quoted + " holds a character not allowed in a name");
    }
  }
  // The hardware's scope keeps the objects of one virtual keyboard apart
  // from another's; a real keyboard-hook service's have none.
  const std::string scope = TheHardware().NamedObjectScope();
  *posix_name = "/qdv-" + std::to_string(geteuid()) + "-" +
                (scope.empty() ? std::string() : scope + "-") +
                std::string(windows_name);
  return true;
}

// ---------------------------------------------------------------- Event

Event::Event() = default;
Event::~Event() = default;
Event::Event(Event&& other) noexcept = default;
Event& Event::operator=(Event&& other) noexcept = default;
Event::Event(std::shared_ptr<SharedSegment> segment)
    : segment_(std::move(segment)) {}

Event Event::Create(std::string_view name, EventReset reset, bool initially_set,
                    bool* already_existed, std::string* error) {
  EventInit init{reset, initially_set};
  SegmentRequest request{SegmentKind::kEvent, SegmentDisposition::kCreateOrOpen,
                         0, InitEvent, &init};
  std::string text;
  auto segment = SharedSegment::Acquire(name, request, already_existed, &text);
  if (!segment) Fail(error, "cannot create the event " + text);
  return Event(std::move(segment));
}

Event Event::Open(std::string_view name, std::string* error) {
  SegmentRequest request{SegmentKind::kEvent,
                         SegmentDisposition::kOpenExisting};
  std::string text;
  auto segment = SharedSegment::Acquire(name, request, nullptr, &text);
  if (!segment) Fail(error, "cannot open the event " + text);
  return Event(std::move(segment));
}

EventReset Event::reset_mode() const {
  return segment_ && !IsManual(segment_->header()) ? EventReset::kAuto
                                                   : EventReset::kManual;
}

bool Event::Set(std::string* error) {
  if (!ok()) return Fail(error, "SetEvent on an event that is not open");
  std::atomic<uint32_t>& word = segment_->header()->word;
  uint32_t old = word.load(std::memory_order_relaxed);
  while ((old & kSignalBit) == 0) {
    if (word.compare_exchange_weak(old, (old + kGeneration) | kSignalBit,
                                   std::memory_order_acq_rel)) {
      // All, also for an auto-reset event: a waiter in WaitAny may take
      // another event's signal instead, and then this one must not be left
      // with no one awake to take it.
      FutexWakeAll(&word);
      break;
    }
  }
  return true;
}

bool Event::Reset(std::string* error) {
  if (!ok()) return Fail(error, "ResetEvent on an event that is not open");
  segment_->header()->word.fetch_and(~kSignalBit, std::memory_order_acq_rel);
  return true;
}

WaitStatus Event::Wait(uint32_t timeout_ms, std::string* error) {
  Event* self = this;
  return WaitAny(std::span(&self, 1), timeout_ms, error).status;
}

WaitAnyResult WaitAny(std::span<Event* const> events, uint32_t timeout_ms,
                      std::string* error) {
  if (events.empty() || events.size() > kMaxWaitObjects) {
    Fail(error, "a wait takes 1 to " + std::to_string(kMaxWaitObjects) +
                    " events, not " + std::to_string(events.size()));
    return {WaitStatus::kFailed, 0};
  }
  SharedSegment* segments[kMaxWaitObjects];
  for (size_t i = 0; i < events.size(); ++i) {
    segments[i] = WaitAnyAccess::Segment(events[i]);
    if (segments[i] == nullptr) {
      Fail(error, "wait on an event that is not open (index " +
                      std::to_string(i) + ")");
      return {WaitStatus::kFailed, 0};
    }
  }
  return WaitOnSegments(std::span(segments, events.size()), timeout_ms, error);
}

// ---------------------------------------------------------- SharedMemory

SharedMemory::SharedMemory() = default;
SharedMemory::~SharedMemory() = default;
SharedMemory::SharedMemory(SharedMemory&& other) noexcept = default;
SharedMemory& SharedMemory::operator=(SharedMemory&& other) noexcept = default;
SharedMemory::SharedMemory(std::shared_ptr<SharedSegment> segment)
    : segment_(std::move(segment)) {}

SharedMemory SharedMemory::Create(std::string_view name, size_t size,
                                  bool* already_existed, std::string* error) {
  SegmentRequest request{SegmentKind::kSection,
                         SegmentDisposition::kCreateOrOpen, size};
  std::string text;
  auto segment = SharedSegment::Acquire(name, request, already_existed, &text);
  if (!segment) Fail(error, "cannot create the shared memory " + text);
  return SharedMemory(std::move(segment));
}

SharedMemory SharedMemory::Open(std::string_view name, size_t size,
                                std::string* error) {
  SegmentRequest request{SegmentKind::kSection,
                         SegmentDisposition::kOpenExisting, size};
  std::string text;
  auto segment = SharedSegment::Acquire(name, request, nullptr, &text);
  if (!segment) Fail(error, "cannot open the shared memory " + text);
  return SharedMemory(std::move(segment));
}

size_t SharedMemory::size() const {
  return segment_ ? static_cast<size_t>(segment_->header()->data_size) : 0;
}

SharedView SharedMemory::Map(std::string* error) const {
  if (!ok()) {
    Fail(error, "MapViewOfFile on a section that is not open");
    return SharedView();
  }
  const SegmentHeader* header = segment_->header();
  void* data =
      mmap(nullptr, header->data_size, PROT_READ | PROT_WRITE, MAP_SHARED,
           segment_->fd(), static_cast<off_t>(header->data_offset));
  if (data == MAP_FAILED) {
    Fail(error, "cannot map the shared memory \"" + segment_->name() +
                    "\": " + strerror(errno));
    return SharedView();
  }
  return SharedView(segment_, data, header->data_size);
}

SharedView::SharedView() = default;
SharedView::~SharedView() { Unmap(); }
SharedView::SharedView(std::shared_ptr<SharedSegment> segment, void* data,
                       size_t size)
    : segment_(std::move(segment)), data_(data), size_(size) {}

SharedView::SharedView(SharedView&& other) noexcept
    : segment_(std::move(other.segment_)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

SharedView& SharedView::operator=(SharedView&& other) noexcept {
  if (this != &other) {
    Unmap();
    segment_ = std::move(other.segment_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void SharedView::Unmap() {
  if (data_ != nullptr) munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
  segment_.reset();
}

// ------------------------------------------------------- Shared fields

// A field is used in place as the futex word it is.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

const std::atomic<uint32_t>* AsAtomic(const uint32_t* field) {
  return reinterpret_cast<const std::atomic<uint32_t>*>(field);
}

void WaitForFieldChange(std::span<const WatchedField> fields,
                        std::chrono::microseconds timeout) {
  if (fields.empty() || fields.size() > kMaxWaitObjects) return;
  FutexWord words[kMaxWaitObjects] = {};
  for (size_t i = 0; i < fields.size(); ++i)
    words[i] = {AsAtomic(fields[i].field), fields[i].expected};
  const timespec end = ToTimespec(
      NowNs() +
      std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count());
  FutexWaitAny(std::span(words, fields.size()), &end);
}

void WakeFieldWaiters(const uint32_t* field) { FutexWakeAll(AsAtomic(field)); }

// --------------------------------------------------------- WaitableTimer

WaitableTimer::WaitableTimer() = default;
WaitableTimer::~WaitableTimer() = default;
WaitableTimer::WaitableTimer(WaitableTimer&& other) noexcept = default;
WaitableTimer& WaitableTimer::operator=(WaitableTimer&& other) noexcept =
    default;
WaitableTimer::WaitableTimer(std::shared_ptr<SharedSegment> segment)
    : segment_(std::move(segment)) {}

WaitableTimer WaitableTimer::Create(std::string_view name,
                                    bool* already_existed, std::string* error) {
  SegmentRequest request{SegmentKind::kTimer,
                         SegmentDisposition::kCreateOrOpen};
  std::string text;
  auto segment = SharedSegment::Acquire(name, request, already_existed, &text);
  if (!segment) Fail(error, "cannot create the waitable timer " + text);
  return WaitableTimer(std::move(segment));
}

WaitableTimer WaitableTimer::Open(std::string_view name, std::string* error) {
  SegmentRequest request{SegmentKind::kTimer,
                         SegmentDisposition::kOpenExisting};
  std::string text;
  auto segment = SharedSegment::Acquire(name, request, nullptr, &text);
  if (!segment) Fail(error, "cannot open the waitable timer " + text);
  return WaitableTimer(std::move(segment));
}

bool WaitableTimer::SetOnce(uint32_t due_in_ms, std::string* error) {
  if (!ok()) return Fail(error, "SetWaitableTimer on a timer that is not open");
  SegmentHeader* header = segment_->header();
  header->due_ns.store(NowNs() + ScaledDuration(due_in_ms).count(),
                       std::memory_order_relaxed);
  // The new generation publishes the due time (release) and wakes waiters,
  // who then sleep towards the new due time.
  uint32_t old = header->word.load(std::memory_order_relaxed);
  while (!header->word.compare_exchange_weak(
      old, (old + kGeneration) | kSignalBit, std::memory_order_acq_rel)) {
  }
  FutexWakeAll(&header->word);
  return true;
}

WaitStatus WaitableTimer::Wait(uint32_t timeout_ms, std::string* error) {
  if (!ok()) {
    Fail(error, "wait on a timer that is not open");
    return WaitStatus::kFailed;
  }
  SegmentHeader* header = segment_->header();
  std::optional<int64_t> deadline = DeadlineNs(timeout_ms);
  for (;;) {
    uint32_t word = header->word.load(std::memory_order_acquire);
    std::optional<int64_t> due;
    if (word & kSignalBit) due = header->due_ns.load(std::memory_order_relaxed);
    int64_t now = NowNs();
    if (due && now >= *due) return WaitStatus::kSignaled;
    if (deadline && now >= *deadline) return WaitStatus::kTimedOut;

    // Sleep until the due time or the deadline, or until someone sets the
    // timer anew (the word changes).
    std::optional<int64_t> wake = deadline;
    if (due && (!wake || *due < *wake)) wake = due;
    timespec end = wake ? ToTimespec(*wake) : timespec{};
    FutexWord futex_word{&header->word, word};
    if (FutexWaitAny(std::span(&futex_word, 1), wake ? &end : nullptr) ==
        FutexResult::kFailed) {
      Fail(error, std::string("wait failed: ") + strerror(errno));
      return WaitStatus::kFailed;
    }
  }
}

}  // namespace platform
