// Tests only: a pseudo-terminal pair whose master side the test holds and
// plays, while the code under test opens slave_path() as a serial device.
#ifndef QDV_PLATFORM_TEST_PTY_H_
#define QDV_PLATFORM_TEST_PTY_H_

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class TestPty {
 public:
  TestPty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) {
      slave_path_ = ptsname(master_);
    }
  }
  ~TestPty() { HangUp(); }
  TestPty(const TestPty&) = delete;
  TestPty& operator=(const TestPty&) = delete;

  bool ok() const { return !slave_path_.empty(); }

  // Raw from now on: every byte passes as it is, as on a device that is no
  // terminal (a serio_raw node); the settings belong to the pair, so the
  // master sets them for the slave.
  bool MakeRaw() {
    termios t;
    if (tcgetattr(master_, &t) != 0) return false;
    cfmakeraw(&t);
    return tcsetattr(master_, TCSANOW, &t) == 0;
  }
  const std::string& slave_path() const { return slave_path_; }

  bool Send(const std::vector<uint8_t>& bytes) {
    return write(master_, bytes.data(), bytes.size()) ==
           static_cast<ssize_t>(bytes.size());
  }

  // Reads until `count` bytes came or nothing came for `quiet_ms`
  // (real milliseconds: only a broken test waits this long).
  std::vector<uint8_t> Receive(size_t count, int quiet_ms = 10000) {
    std::vector<uint8_t> got;
    while (got.size() < count) {
      pollfd p = {master_, POLLIN, 0};
      if (poll(&p, 1, quiet_ms) != 1) break;
      uint8_t buffer[256];
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      got.insert(got.end(), buffer, buffer + n);
    }
    return got;
  }

  // Closes the master side: the slave sees the line hang up.
  void HangUp() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  std::string slave_path_;
};

}  // namespace platform

#endif  // QDV_PLATFORM_TEST_PTY_H_
