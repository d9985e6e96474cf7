// A thread that waits for input on a few descriptors and hands each one
// that becomes readable to a callback, until it is stopped: the reader of
// the PS/2 port's raw device and of the keyboard's input device.
//
// The callback runs on the reader thread, one call at a time, with the
// index of the descriptor that is readable (or hung up, or failed: the
// callback's read finds out which). Returning false gives that descriptor
// up; the thread ends when none is left.
//
// Signals: the thread blocks every signal but the faults it may raise
// itself, so a signal sent to the process goes to one of the program's own
// threads (its handler, its signalfd).
//
// Ownership: the descriptors stay the caller's; they must stay open until
// Stop() has returned. Thread: Start and Stop on one thread, never on the
// reader itself.
#ifndef QDV_PLATFORM_NATIVE_READER_THREAD_H_
#define QDV_PLATFORM_NATIVE_READER_THREAD_H_

#include <stddef.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/calling_convention.h"

namespace platform {

class QDV_EXPORT ReaderThread {
 public:
  ReaderThread() = default;
  ~ReaderThread() { Stop(); }
  ReaderThread(const ReaderThread&) = delete;
  ReaderThread& operator=(const ReaderThread&) = delete;

  // Starts the thread. False with `error` set when it cannot (no eventfd);
  // then nothing runs.
  bool Start(std::vector<int> fds, std::function<bool(size_t index)> on_ready,
             std::string* error);
  // Ends the thread and waits for it; nothing is called afterwards. Safe
  // when it never started or has ended by itself.
  void Stop();

 private:
  void Run();

  std::vector<int> fds_;
  std::function<bool(size_t)> on_ready_;
  int stop_fd_ = -1;
  std::thread thread_;
};

}  // namespace platform

#endif  // QDV_PLATFORM_NATIVE_READER_THREAD_H_
