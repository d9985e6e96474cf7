#include "platform/native/reader_thread.h"

#include <errno.h>
#include <poll.h>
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
  thread_ = std::thread([this] { Run(); });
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
