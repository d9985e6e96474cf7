#include "qdvusb/hook_worker.h"

#include <pthread.h>
#include <signal.h>

#include <future>

namespace qdvusb {
namespace {

// After a wait that failed (not expected of open events), the pause before
// the next; real time.
constexpr std::chrono::milliseconds kAfterFailedWait{300};

// After a code the worker keeps looking at the events this long (real
// time) before it sleeps: in a transfer the next code follows within
// microseconds, and a worker asleep costs every code a wake-up, a context
// switch on either side. Only with a service that asks for reports: with
// another, receivers that all look at once would more often all read the
// count before any decrement, and none would reset the event.
constexpr std::chrono::microseconds kLinger{50};

}  // namespace

HookWorker::HookWorker(void* shared_memory, platform::Event* down_event,
                       platform::Event* up_event, ReceiveQueue* queue)
    : report_(shared_memory),
      channels_{HandOverChannel(Direction::kDown, shared_memory, down_event,
                                &report_),
                HandOverChannel(Direction::kUp, shared_memory, up_event,
                                &report_)},
      queue_(queue) {}

HookWorker::~HookWorker() { Stop(); }

bool HookWorker::Start() {
  if (thread_.joinable()) return true;
  if (!stop_event_.ok()) {
    stop_event_ =
        platform::Event::Create("", platform::EventReset::kAuto, false);
    if (!stop_event_.ok()) return false;
  }
  stop_event_.Reset();
  stop_requested_ = false;
  // A code posted once Start has returned must not be cleared as a
  // leftover: Start waits until the thread has looked at the counters.
  std::promise<void> listening;
  std::future<void> listening_now = listening.get_future();
  // The worker takes no signal sent to the process, which the kernel would
  // give to any thread not blocking it: a program handles its signals on
  // its own threads (a signalfd blocked there after the library started).
  // The faults the worker may raise itself stay open, so the program's
  // crash handlers still run for them.
  sigset_t program_signals;
  sigset_t before;
  sigfillset(&program_signals);
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) {
    sigdelset(&program_signals, fault);
  }
  pthread_sigmask(SIG_BLOCK, &program_signals, &before);
  thread_ = std::thread([this, listening = std::move(listening)]() mutable {
    report_.Attach();
    for (HandOverChannel& channel : channels_) channel.ClearLeftoverSignal();
    listening.set_value();
    Run();
    report_.Detach();
  });
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  listening_now.wait();
  return true;
}

void HookWorker::Stop() {
  if (!thread_.joinable()) return;
  stop_requested_ = true;
  stop_event_.Set();
  thread_.join();
}

void HookWorker::Run() {
  const auto deliver = [this](uint8_t byte) { queue_->Add(byte); };
  while (!stop_requested_) {
    std::array<platform::Event*, 3> wait_set{};
    std::array<HandOverChannel*, 2> taker{};
    size_t count = 0;
    bool watching = false;
    for (HandOverChannel& channel : channels_) {
      if (channel.Listening()) {
        taker[count] = &channel;
        wait_set[count++] = channel.event();
      } else {
        watching = true;
      }
    }
    const size_t stop_index = count;
    wait_set[count++] = &stop_event_;

    // The host layer scales the time-outs of its waits (QDV_TIME_SCALE), so
    // the worker waits without one: the stop event ends the wait. A watched
    // channel is looked at again after a pause of real time.
    const std::span<platform::Event* const> events(wait_set.data(), count);
    const platform::WaitAnyResult woken = Wait(events, watching);
    switch (woken.status) {
      case platform::WaitStatus::kTimedOut:
        std::this_thread::sleep_for(kRecheck);
        break;
      case platform::WaitStatus::kFailed:
        // The stop flag still ends the loop.
        std::this_thread::sleep_for(kAfterFailedWait);
        break;
      case platform::WaitStatus::kSignaled:
        if (woken.index == stop_index) {
          stop_requested_ = true;
        } else {
          taker[woken.index]->Take(deliver);
          if (report_.asked())
            linger_until_ = std::chrono::steady_clock::now() + kLinger;
        }
        break;
    }
  }
}

platform::WaitAnyResult HookWorker::Wait(
    std::span<platform::Event* const> events, bool watching) {
  if (watching) return platform::WaitAny(events, 0);
  while (std::chrono::steady_clock::now() < linger_until_) {
    const platform::WaitAnyResult woken = platform::WaitAny(events, 0);
    if (woken.status != platform::WaitStatus::kTimedOut) return woken;
    std::this_thread::yield();
  }
  return platform::WaitAny(events, platform::kWaitForever);
}

}  // namespace qdvusb
