#include "platform/native/reader_thread.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <utility>

namespace platform {

bool ReaderThread::Start(std::vector<int> fds,
                         std::function<bool(size_t)> on_ready,
                         std::string* error) {
  Stop();
  stop_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop_fd_ < 0) {
    *error = std::string("cannot make an eventfd: ") + strerror(errno);
    return false;
  }
  fds_ = std::move(fds);
  on_ready_ = std::move(on_ready);
  // The thread takes no signal sent to the process: the kernel gives one to
  // any thread that does not block it, and a program that waits for
  // SIGTERM on a signalfd (blocked in its own threads only after it opened
  // the library) would otherwise be ended here by the default action. The
  // faults the thread itself may raise stay open, so they reach the
  // program's crash handlers on this thread (a blocked one would kill the
  // process without them).
  sigset_t program_signals;
  sigset_t before;
  sigfillset(&program_signals);
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) {
    sigdelset(&program_signals, fault);
  }
  pthread_sigmask(SIG_BLOCK, &program_signals, &before);
  thread_ = std::thread([this] { Run(); });
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return true;
}

void ReaderThread::Stop() {
  if (thread_.joinable()) {
    const uint64_t one = 1;
    ssize_t ignored = write(stop_fd_, &one, sizeof one);
    (void)ignored;
    thread_.join();
  }
  if (stop_fd_ >= 0) close(stop_fd_);
  stop_fd_ = -1;
}

void ReaderThread::Run() {
  std::vector<pollfd> waits;
  for (int fd : fds_) waits.push_back({fd, POLLIN, 0});
  waits.push_back({stop_fd_, POLLIN, 0});
  while (true) {
    if (poll(waits.data(), waits.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (waits.back().revents != 0) return;
    size_t watched = 0;
    for (size_t i = 0; i + 1 < waits.size(); ++i) {
      // poll() passes over negative descriptors: one given up stays quiet.
      if (waits[i].revents != 0 && !on_ready_(i)) waits[i].fd = -1;
      if (waits[i].fd >= 0) ++watched;
    }
    if (watched == 0) return;
  }
}

}  // namespace platform
