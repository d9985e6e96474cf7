// The worker thread of an open USB link: it waits for the service's
// key-down event, its key-up event and its own stop event, takes each code
// the service posts (hand_over.h) and adds the byte it stands for to the
// receive queue. After a code it looks for the next one for a moment
// before it sleeps, so the codes of a transfer, which follow each other
// within microseconds, do not each have to wake it.
//
// Start returns once the thread listens, so no code posted after it is
// lost. Stop always returns: a hand-over in progress ends within its bound,
// and the thread has ended (its code is no longer running) when Stop
// returns, so the library may be unloaded then.
//
// Thread: Start and Stop on the link's calling thread; the worker runs on
// its own.
#ifndef QDV_QDVUSB_HOOK_WORKER_H_
#define QDV_QDVUSB_HOOK_WORKER_H_

#include <array>
#include <atomic>
#include <chrono>
#include <span>
#include <thread>

#include "platform/ipc.h"
#include "qdvusb/hand_over.h"
#include "qdvusb/receive_queue.h"
#include "qdvusb/taken_report.h"

namespace qdvusb {

class HookWorker {
 public:
  // None of the arguments is owned; all outlive the worker.
  HookWorker(void* shared_memory, platform::Event* down_event,
             platform::Event* up_event, ReceiveQueue* queue);
  ~HookWorker();
  HookWorker(const HookWorker&) = delete;
  HookWorker& operator=(const HookWorker&) = delete;

  // Starts the thread; false when it could not be started (or the stop
  // event could not be made).
  bool Start();
  // Stops a running thread and waits for its end; does nothing otherwise.
  void Stop();
  bool running() const { return thread_.joinable(); }

 private:
  void Run();
  // The wait for the next signal: a look only while a channel is watched;
  // else a look again and again until the lingering after the last code
  // ends, then a sleep until one comes.
  platform::WaitAnyResult Wait(std::span<platform::Event* const> events,
                               bool watching);

  TakenReport report_;  // what a service that asks is told; before channels_
  std::array<HandOverChannel, 2> channels_;  // down, then up: wait order
  ReceiveQueue* queue_;
  platform::Event stop_event_;  // stopEvent: unnamed, auto-reset
  std::atomic<bool> stop_requested_{false};
  std::chrono::steady_clock::time_point linger_until_{};  // the worker's
  // Joined, where a done event would only be signalled: once the join
  // returns the thread runs no more code of the library.
  std::thread thread_;
};

}  // namespace qdvusb

#endif  // QDV_QDVUSB_HOOK_WORKER_H_
