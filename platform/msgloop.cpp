#include "platform/msgloop.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/clock.h"
#include "platform/loop_internal.h"

namespace platform {
namespace {

struct Timer {
  uintptr_t id;
  SteadyClock::duration interval;
  TimerProc proc;
  SteadyClock::time_point due;
  uint64_t order;  // ties of equal due times go to the timer set first
};

// Timer ids are unique in the process, so a thread can never kill another
// thread's timer by guessing its number.
std::atomic<uintptr_t> g_next_timer_id{1};
std::atomic<uint64_t> g_next_timer_order{1};

// One thread's queue. The posted messages and the quit request are touched by
// any thread (under mutex_); the timers only by the owner thread, which is
// why a timer procedure may change them freely while it runs.
class ThreadQueue {
 public:
  explicit ThreadQueue(ThreadId owner) : owner_(owner) {}
  ~ThreadQueue() {
    for (int fd : {epoll_fd_, wake_fd_, timer_fd_}) {
      if (fd >= 0) close(fd);
    }
  }
  ThreadQueue(const ThreadQueue&) = delete;
  ThreadQueue& operator=(const ThreadQueue&) = delete;

  bool Open();
  ThreadId owner() const { return owner_; }
  int epoll_fd() const { return epoll_fd_; }

  // Any thread.
  bool Post(const Message& msg);
  bool RequestKill(uintptr_t id);
  void RequestQuit(int exit_code);
  void Wake();

  // Owner thread only.
  uintptr_t SetTimer(uintptr_t id, uint32_t interval_ms, TimerProc proc);
  bool KillTimer(uintptr_t id);
  bool Take(Message* msg);
  void WaitForWork();

 private:
  void ApplyKillRequests();
  bool EraseTimer(uintptr_t id);
  bool TakePostedOrQuit(Message* msg);
  bool TakeDueTimer(Message* msg);
  Timer* EarliestTimer();
  void UpdateReadiness();
  bool TimerDueNow();
  bool TimerDueAt(SteadyClock::time_point now);
  void SignalTimers(SteadyClock::time_point now);
  void ArmTimerFd();

  const ThreadId owner_;
  int wake_fd_ = -1;
  int timer_fd_ = -1;
  int epoll_fd_ = -1;

  std::mutex mutex_;
  std::deque<Message> posted_;  // at most kMaxPostedMessages
  bool quit_ = false;
  int quit_code_ = 0;
  // Timers other threads stopped; the owner drops them (kept apart from
  // the timers, which only the owner touches).
  std::vector<uintptr_t> kill_requests_;  // at most kMaxPostedMessages
  // Whether kill_requests_ may hold any: the owner's timer calls look here
  // without taking the lock.
  std::atomic<bool> kills_pending_{false};

  // Whether the wake eventfd holds a count: set by whoever writes it,
  // cleared by the owner just before it drains it. A Wake that finds it set
  // needs no system call, the eventfd being readable already.
  std::atomic<bool> signalled_{false};

  std::vector<Timer> timers_;
  // What the timerfd is set to expire at; none = disarmed.
  std::optional<SteadyClock::time_point> armed_;
};

bool ThreadQueue::Open() {
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  timer_fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
  if (wake_fd_ < 0 || timer_fd_ < 0 || epoll_fd_ < 0) return false;
  for (int fd : {wake_fd_, timer_fd_}) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    if (epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event) != 0) return false;
  }
  return true;
}

bool ThreadQueue::Post(const Message& msg) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (posted_.size() >= kMaxPostedMessages) return false;
    posted_.push_back(msg);
  }
  Wake();
  return true;
}

bool ThreadQueue::RequestKill(uintptr_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (kill_requests_.size() >= kMaxPostedMessages) return false;
  kill_requests_.push_back(id);
  kills_pending_.store(true, std::memory_order_release);
  return true;
}

void ThreadQueue::ApplyKillRequests() {
  if (!kills_pending_.load(std::memory_order_acquire)) return;
  std::vector<uintptr_t> ids;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ids.swap(kill_requests_);
    kills_pending_.store(false, std::memory_order_relaxed);
  }
  for (uintptr_t id : ids) EraseTimer(id);
}

void ThreadQueue::RequestQuit(int exit_code) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
    quit_code_ = exit_code;
  }
  Wake();
}

void ThreadQueue::Wake() {
  if (signalled_.exchange(true)) return;
  uint64_t one = 1;
  // A full counter (never in practice) is still readable, so EAGAIN is fine.
  ssize_t ignored = write(wake_fd_, &one, sizeof one);
  (void)ignored;
}

uintptr_t ThreadQueue::SetTimer(uintptr_t id, uint32_t interval_ms,
                                TimerProc proc) {
  ApplyKillRequests();  // a stopped timer is not restarted by its old id
  SteadyClock::duration interval = ScaledDuration(interval_ms);
  const SteadyClock::time_point now = SteadyClock::now();
  SteadyClock::time_point due = now + interval;
  auto same = std::find_if(timers_.begin(), timers_.end(),
                           [id](const Timer& t) { return t.id == id; });
  if (id != 0 && same != timers_.end()) {
    same->interval = interval;
    same->proc = proc;
    same->due = due;
    same->order = g_next_timer_order++;
  } else {
    id = g_next_timer_id++;
    timers_.push_back(Timer{id, interval, proc, due, g_next_timer_order++});
  }
  SignalTimers(now);
  return id;
}

bool ThreadQueue::KillTimer(uintptr_t id) {
  ApplyKillRequests();
  return EraseTimer(id);
}

bool ThreadQueue::EraseTimer(uintptr_t id) {
  auto it = std::find_if(timers_.begin(), timers_.end(),
                         [id](const Timer& t) { return t.id == id; });
  if (it == timers_.end()) return false;
  // The timerfd may now expire early; the wake-up then finds nothing due
  // and sets it again. Killing a timer therefore costs no system call.
  timers_.erase(it);
  return true;
}

bool ThreadQueue::TakePostedOrQuit(Message* msg) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!posted_.empty()) {
    *msg = posted_.front();
    posted_.pop_front();
    return true;
  }
  if (quit_) {
    quit_ = false;
    *msg = Message{};
    msg->message = kWmQuit;
    msg->wparam = static_cast<uintptr_t>(quit_code_);
    return true;
  }
  return false;
}

Timer* ThreadQueue::EarliestTimer() {
  Timer* first = nullptr;
  for (Timer& t : timers_) {
    if (first == nullptr || t.due < first->due ||
        (t.due == first->due && t.order < first->order)) {
      first = &t;
    }
  }
  return first;
}

bool ThreadQueue::TakeDueTimer(Message* msg) {
  Timer* timer = EarliestTimer();
  SteadyClock::time_point now = SteadyClock::now();
  if (timer == nullptr || timer->due > now) return false;
  // The next message comes one interval after this one is taken.
  timer->due = now + timer->interval;
  *msg = Message{};
  msg->message = kWmTimer;
  msg->wparam = timer->id;
  msg->lparam = reinterpret_cast<intptr_t>(timer->proc);
  return true;
}

bool ThreadQueue::Take(Message* msg) {
  ApplyKillRequests();  // before a stopped timer could be taken
  bool taken = TakePostedOrQuit(msg);
  while (!taken) {
    loop_internal::Keystroke k = loop_internal::TakeKeystroke(msg);
    if (k == loop_internal::Keystroke::kMessage) taken = true;
    if (k == loop_internal::Keystroke::kNone) break;
  }
  if (!taken) taken = TakeDueTimer(msg);
  if (taken) msg->time = TickCount();
  UpdateReadiness();
  return taken;
}

// Makes the wake eventfd readable exactly while posted messages, a quit or
// keystrokes wait, or a timer is due. While work remains and the eventfd is
// readable already, nothing is done: a transfer takes a message for every
// keystroke of a reply, and three system calls each would cost more than
// the rest of the work. When nothing remains the eventfd is drained, then
// the work is looked at again, so a producer that added work meanwhile
// either is seen here or finds the flag clear and writes after the drain.
void ThreadQueue::UpdateReadiness() {
  auto pending = [this] {
    bool posted;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      posted = !posted_.empty() || quit_;
    }
    return posted || loop_internal::KeystrokesPending() || TimerDueNow();
  };
  if (pending()) {
    Wake();
  } else if (signalled_.exchange(false)) {
    uint64_t count;
    while (read(wake_fd_, &count, sizeof count) > 0) {
    }
    if (pending()) {
      // A producer's write may have been drained with ours: write again,
      // whatever the flag says.
      signalled_.store(true);
      uint64_t one = 1;
      ssize_t ignored = write(wake_fd_, &one, sizeof one);
      (void)ignored;
    }
  }
  ArmTimerFd();
}

bool ThreadQueue::TimerDueNow() { return TimerDueAt(SteadyClock::now()); }

bool ThreadQueue::TimerDueAt(SteadyClock::time_point now) {
  Timer* first = EarliestTimer();
  return first != nullptr && first->due <= now;
}

// A timer just set at `now`: due then, the wake eventfd says so; due later,
// the timerfd must expire no later than it (ArmTimerFd looks at the clock
// again, so one that fell due meanwhile is signalled too).
void ThreadQueue::SignalTimers(SteadyClock::time_point now) {
  if (TimerDueAt(now)) {
    Wake();
  } else {
    ArmTimerFd();
  }
}

// The timerfd wakes the thread for the earliest timer due later; a timer
// due now is signalled by the wake eventfd (UpdateReadiness). The timerfd
// may be set earlier than needed (a timer killed or moved on since): it then
// expires, the wake-up finds nothing due, and it is set again here. It is
// touched only when it has expired or must expire sooner, because setting
// it is a costly system call and a transfer starts and kills timers for
// every reply it waits for.
void ThreadQueue::ArmTimerFd() {
  SteadyClock::time_point now = SteadyClock::now();
  Timer* first = EarliestTimer();
  // A timer that fell due since the caller looked at the clock is due now:
  // the eventfd says so, as it says of every timer due now. Without this
  // its wake-up would be lost, neither descriptor being set for it.
  if (first != nullptr && first->due <= now) Wake();
  std::optional<SteadyClock::time_point> want;
  if (first != nullptr && first->due > now) want = first->due;
  bool expired = armed_.has_value() && *armed_ <= now;
  bool too_late = want.has_value() && (!armed_ || *want < *armed_);
  if (!expired && !too_late) return;
  uint64_t count;
  while (read(timer_fd_, &count, sizeof count) > 0) {
  }
  itimerspec when{};
  if (want) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  want->time_since_epoch())
                  .count();
    if (ns <= 0) ns = 1;  // 0 would disarm
    when.it_value.tv_sec = ns / 1000000000;
    when.it_value.tv_nsec = ns % 1000000000;
  }
  timerfd_settime(timer_fd_, TFD_TIMER_ABSTIME, &when, nullptr);
  armed_ = want;
}

void ThreadQueue::WaitForWork() {
  pollfd fd{epoll_fd_, POLLIN, 0};
  while (poll(&fd, 1, -1) < 0 && errno == EINTR) {
  }
}

// Every thread's queue, found by thread id for PostToThread and the wake-up
// of keystroke injection. Leaked on purpose: threads may end after static
// destructors ran.
struct Registry {
  std::mutex mutex;
  std::unordered_map<ThreadId, std::shared_ptr<ThreadQueue>> queues;
};
Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

// Holds the calling thread's queue and removes it when the thread ends.
struct QueueHolder {
  std::shared_ptr<ThreadQueue> queue;
  ~QueueHolder() {
    if (!queue) return;
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto it = registry.queues.find(queue->owner());
    if (it != registry.queues.end() && it->second == queue) {
      registry.queues.erase(it);
    }
  }
};
thread_local QueueHolder t_holder;

// The calling thread's queue, made on first use; nullptr when the kernel
// refused its descriptors.
ThreadQueue* CurrentQueue() {
  if (!t_holder.queue) {
    auto queue = std::make_shared<ThreadQueue>(CurrentThreadId());
    if (!queue->Open()) return nullptr;
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.queues[queue->owner()] = queue;
    t_holder.queue = queue;
    // Keystrokes queued before this queue existed woke nobody here.
    if (loop_internal::KeystrokesPending()) queue->Wake();
  }
  return t_holder.queue.get();
}

std::shared_ptr<ThreadQueue> QueueOf(ThreadId thread) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto it = registry.queues.find(thread);
  return it == registry.queues.end() ? nullptr : it->second;
}

bool IsKeyMessage(uint32_t message) {
  return message == kWmKeyDown || message == kWmKeyUp ||
         message == kWmSysKeyDown || message == kWmSysKeyUp;
}

}  // namespace

namespace loop_internal {

void WakeAllQueues() {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  for (auto& [thread, queue] : registry.queues) queue->Wake();
}

}  // namespace loop_internal

namespace {

// The kernel's id of the calling thread, asked once per thread: a transfer
// asks it for every timer it starts or stops. A forked child's one thread
// has a new id, so the child forgets the copy it inherited.
thread_local ThreadId cached_thread_id = 0;

void ForgetThreadIdInChild() { cached_thread_id = 0; }

[[maybe_unused]] const int kForgetOnFork =
    pthread_atfork(nullptr, nullptr, &ForgetThreadIdInChild);

}  // namespace

ThreadId CurrentThreadId() {
  if (cached_thread_id == 0) cached_thread_id = static_cast<ThreadId>(gettid());
  return cached_thread_id;
}

uintptr_t SetThreadTimer(WindowHandle window, uintptr_t id,
                         uint32_t interval_ms, TimerProc proc) {
  ThreadQueue* queue = CurrentQueue();
  if (window != nullptr || queue == nullptr) return 0;
  return queue->SetTimer(id, interval_ms, proc);
}

bool KillThreadTimer(WindowHandle window, uintptr_t id) {
  ThreadQueue* queue = CurrentQueue();
  if (window != nullptr || queue == nullptr) return false;
  return queue->KillTimer(id);
}

bool KillThreadTimerOf(ThreadId thread, uintptr_t id) {
  if (thread == CurrentThreadId()) return KillThreadTimer(nullptr, id);
  std::shared_ptr<ThreadQueue> queue = QueueOf(thread);
  return queue != nullptr && queue->RequestKill(id);
}

bool PeekQueueMessage(Message* msg) {
  ThreadQueue* queue = CurrentQueue();
  return queue != nullptr && queue->Take(msg);
}

bool GetQueueMessage(Message* msg) {
  ThreadQueue* queue = CurrentQueue();
  if (queue == nullptr) {
    // Without a queue nothing can ever arrive; end the caller's loop.
    *msg = Message{};
    msg->message = kWmQuit;
    return false;
  }
  while (!queue->Take(msg)) queue->WaitForWork();
  return msg->message != kWmQuit;
}

intptr_t DispatchQueueMessage(const Message& msg) {
  if (msg.message == kWmTimer && msg.lparam != 0) {
    auto proc = reinterpret_cast<TimerProc>(msg.lparam);
    proc(msg.window, msg.message, msg.wparam, msg.time);
  } else if (IsKeyMessage(msg.message)) {
    loop_internal::DispatchToSink(msg);
  }
  return 0;
}

bool PumpOne(Message* taken) {
  Message msg;
  if (!PeekQueueMessage(&msg)) return false;
  if (taken != nullptr) *taken = msg;
  DispatchQueueMessage(msg);
  return true;
}

bool GetAndDispatch() {
  Message msg;
  if (!GetQueueMessage(&msg)) return false;
  DispatchQueueMessage(msg);
  return true;
}

bool PostToThread(ThreadId thread, uint32_t message, uintptr_t wparam,
                  intptr_t lparam) {
  // Posting to oneself makes one's own queue, as any call here does.
  if (thread == CurrentThreadId()) CurrentQueue();
  std::shared_ptr<ThreadQueue> queue = QueueOf(thread);
  if (!queue) return false;
  Message msg;
  msg.message = message;
  msg.wparam = wparam;
  msg.lparam = lparam;
  return queue->Post(msg);
}

void PostQuit(int exit_code) {
  ThreadQueue* queue = CurrentQueue();
  if (queue != nullptr) queue->RequestQuit(exit_code);
}

int event_fd() {
  ThreadQueue* queue = CurrentQueue();
  return queue == nullptr ? -1 : queue->epoll_fd();
}

}  // namespace platform
