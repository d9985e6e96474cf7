/*
 * Opens a pseudo-terminal pair and moves raw bytes through its master side. Open must succeed
 * before Drain or Write, which both work on the master descriptor it stores. The slave descriptor
 * is used only to set up the line and then stays open until the destructor.
 */
#include "vkbd/raw_pty.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <array>

namespace vkbd {
namespace {

std::string Failure(const char* step) {
  return std::string(step) + ": " + strerror(errno);
}

}  // namespace

RawPty::~RawPty() {
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
}

bool RawPty::Open(std::string* error, std::optional<speed_t> speed) {
  // O_NONBLOCK is what ends Drain's read loop and lets Write time out; on a blocking master both
  // could hang.
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (master_ < 0) {
    *error = Failure("cannot make a pseudo-terminal");
    return false;
  }
  char name[128];
  if (grantpt(master_) != 0 || unlockpt(master_) != 0 ||
      ptsname_r(master_, name, sizeof name) != 0) {
    *error = Failure("cannot unlock the pseudo-terminal");
    return false;
  }
  slave_path_ = name;
  slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) {
    *error = Failure(("cannot open " + slave_path_).c_str());
    return false;
  }
  termios t;
  if (tcgetattr(slave_, &t) != 0) {
    *error = Failure("cannot read the line settings");
    return false;
  }
  cfmakeraw(&t);
  if (speed) cfsetspeed(&t, *speed);
  if (tcsetattr(slave_, TCSANOW, &t) != 0) {
    *error = Failure("cannot set the line to raw");
    return false;
  }
  return true;
}

bool RawPty::Drain(int timeout_ms,
                   const std::function<void(std::span<const uint8_t>)>& take) {
  pollfd p = {master_, POLLIN, 0};
  const int ready = poll(&p, 1, timeout_ms);
  // A signal during the wait counts as no data, not as a failed line.
  if (ready < 0) return errno == EINTR;
  if (ready == 0) return true;
  if (p.revents & (POLLERR | POLLNVAL)) return false;
  std::array<uint8_t, 512> buffer;
  while (true) {
    const ssize_t n = read(master_, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    // EIO: no slave open; ours is, so this is a real failure.
    if (n <= 0) return false;
    // The span points into a buffer the next read overwrites, so `take` must copy whatever it
    // keeps.
    take(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(n)));
  }
}

void RawPty::Write(std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes = bytes.subspan(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p = {master_, POLLOUT, 0};
      // The wait starts afresh after each partial write, so kWriteWaitMs bounds one stall, not the
      // whole call. A signal during this wait also drops the rest.
      if (poll(&p, 1, kWriteWaitMs) == 1) continue;
    }
    return;  // nobody reads the line: the rest is lost
  }
}

}  // namespace vkbd
