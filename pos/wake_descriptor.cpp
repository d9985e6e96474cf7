#include "pos/wake_descriptor.h"

#include <string.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace qdvpos {

namespace {

bool Watch(int epoll, int fd, std::string* error) {
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = fd;
  if (epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event) == 0) return true;
  *error = std::string("the event descriptor cannot watch descriptor ") +
           std::to_string(fd) + ": " + strerror(errno);
  return false;
}

}  // namespace

bool WakeDescriptor::Open(int library_fd, std::string* error) {
  Close();
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  event_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (epoll_ < 0 || event_ < 0) {
    *error = std::string("no event descriptor: ") + strerror(errno);
    Close();
    return false;
  }
  if (!Watch(epoll_, library_fd, error) || !Watch(epoll_, event_, error)) {
    Close();
    return false;
  }
  return true;
}

void WakeDescriptor::Close() {
  if (epoll_ >= 0) close(epoll_);
  if (event_ >= 0) close(event_);
  epoll_ = event_ = -1;
  ready_ = false;
}

void WakeDescriptor::SetReady(bool ready) {
  if (event_ < 0 || ready == ready_) return;
  uint64_t value = 1;
  // The counter is 0 or 1 here, so neither call can block or overflow.
  ssize_t done = ready ? write(event_, &value, sizeof value)
                       : read(event_, &value, sizeof value);
  if (done == static_cast<ssize_t>(sizeof value)) ready_ = ready;
}

}  // namespace qdvpos
