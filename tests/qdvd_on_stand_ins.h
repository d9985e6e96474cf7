// The keyboard service qdvd as a process on stand-ins that speak the real
// devices' formats, for end-to-end tests on a machine without serio_raw
// and uinput:
//   - the keyboard: a raw pseudo-terminal (qdv-vkbd serve --pty
//     --attachment ps2, or a TestPty the test plays), given as
//     --raw-device, or as [ps2] device= beside a port folder made like
//     sysfs's;
//   - the system keyboard: SystemKeyboardStandIn (a Unix stream socket that
//     takes struct input_event records and sends lock-light events), given
//     as --system-keyboard;
//   - the socket programs connect to, in the test's folder (--socket);
//   - readiness: the service manager's NOTIFY_SOCKET, a datagram socket of
//     the test, so a test starts talking only once the service is ready.
// Waits are bounded by a generous limit that only a failing test reaches.
#ifndef QDV_TESTS_QDVD_ON_STAND_INS_H_
#define QDV_TESTS_QDVD_ON_STAND_INS_H_

#include <linux/input.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/qdvd_protocol.h"
#include "tests/running_program.h"

namespace qdv_test {

inline constexpr int kStandInPatienceMs = 20000;

// A Unix socket listening at `path`: its descriptor, or -1.
inline int ListenAt(const std::filesystem::path& path, int type) {
  const int fd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (fd < 0 || text.size() >= sizeof address.sun_path) return -1;
  memcpy(address.sun_path, text.c_str(), text.size() + 1);
  unlink(text.c_str());  // one left by an earlier stand-in
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      (type == SOCK_STREAM && listen(fd, 1) != 0)) {
    close(fd);
    return -1;
  }
  return fd;
}

// A key event as the system keyboard received it (its SYN_REPORT apart).
struct SystemKey {
  uint16_t code;
  int32_t value;
  bool operator==(const SystemKey&) const = default;
};

inline void PrintTo(const SystemKey& k, std::ostream* os) {
  *os << "{key " << k.code << ", value " << k.value << "}";
}

// The system keyboard's stand-in: what uinput would take from the service.
class SystemKeyboardStandIn {
 public:
  explicit SystemKeyboardStandIn(const std::filesystem::path& path)
      : path_(path), listener_(ListenAt(path, SOCK_STREAM)) {}
  ~SystemKeyboardStandIn() {
    if (fd_ >= 0) close(fd_);
    if (listener_ >= 0) close(listener_);
  }

  const std::filesystem::path& path() const { return path_; }

  // The key events received until `count` came or none came for
  // `quiet_ms`; every key event must be followed by its SYN_REPORT (a
  // record out of that order is returned as key 0xFFFF).
  std::vector<SystemKey> Keys(size_t count, int quiet_ms = kStandInPatienceMs) {
    std::vector<SystemKey> keys;
    while (keys.size() < count) {
      std::optional<input_event> key = Next(quiet_ms);
      if (!key) break;
      std::optional<input_event> syn = Next(quiet_ms);
      const bool reported = key->type == EV_KEY && syn && syn->type == EV_SYN &&
                            syn->code == SYN_REPORT;
      keys.push_back({reported ? key->code : uint16_t{0xFFFF}, key->value});
    }
    return keys;
  }

  // The system sets the lock lights, as the console does on a keyboard.
  bool SetLight(uint16_t led, bool on) {
    if (!Accepted()) return false;
    input_event event{};
    event.type = EV_LED;
    event.code = led;
    event.value = on ? 1 : 0;
    return write(fd_, &event, sizeof event) == static_cast<ssize_t>(sizeof event);
  }

  // Whether the service closed its end (it stopped) within the patience.
  bool ClosedByTheService() {
    if (!Accepted()) return false;
    while (Next(kStandInPatienceMs)) {
    }
    return closed_;
  }

 private:
  bool Accepted() {
    if (fd_ >= 0) return true;
    pollfd p = {listener_, POLLIN, 0};
    if (poll(&p, 1, kStandInPatienceMs) != 1) return false;
    fd_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    return fd_ >= 0;
  }

  std::optional<input_event> Next(int quiet_ms) {
    if (!Accepted()) return std::nullopt;
    while (bytes_.size() < sizeof(input_event)) {
      pollfd p = {fd_, POLLIN, 0};
      if (poll(&p, 1, quiet_ms) != 1) return std::nullopt;
      uint8_t buffer[256];
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n <= 0) {
        closed_ = true;
        return std::nullopt;
      }
      bytes_.insert(bytes_.end(), buffer, buffer + n);
    }
    input_event event;
    memcpy(&event, bytes_.data(), sizeof event);
    bytes_.erase(bytes_.begin(), bytes_.begin() + sizeof event);
    return event;
  }

  std::filesystem::path path_;
  int listener_ = -1;
  int fd_ = -1;
  bool closed_ = false;
  std::vector<uint8_t> bytes_;
};

// qdvd running on the stand-ins, in `folder`: the socket at
// folder/qdvd.sock, readiness through folder/notify.
class QdvdOnStandIns {
 public:
  // Starts `program` with `args` (the stand-ins' options among them) and
  // `env`; waits until it says it is ready. ready() says whether it did.
  QdvdOnStandIns(const std::filesystem::path& program, std::vector<std::string> args,
                 std::vector<std::string> env, const std::filesystem::path& folder)
      : notify_path_(folder / ("notify-" + std::to_string(++count_))),
        notify_(ListenAt(notify_path_, SOCK_DGRAM)) {
    env.push_back("NOTIFY_SOCKET=" + notify_path_.string());
    args.push_back("--socket");
    args.push_back(SocketPath(folder).string());
    process_ = std::make_unique<RunningProgram>(program, args, env, folder);
    ready_ = WaitForReady();
  }
  ~QdvdOnStandIns() {
    if (notify_ >= 0) close(notify_);
  }

  static std::filesystem::path SocketPath(const std::filesystem::path& folder) {
    return folder / "qdvd.sock";
  }

  bool ready() const { return ready_; }
  RunningProgram& process() { return *process_; }
  std::string Log() const { return process_->Errors(); }

 private:
  bool WaitForReady() {
    pollfd p = {notify_, POLLIN, 0};
    if (notify_ < 0 || poll(&p, 1, kStandInPatienceMs) != 1) return false;
    char text[64] = {};
    const ssize_t n = recv(notify_, text, sizeof text - 1, 0);
    return n > 0 && std::string(text, static_cast<size_t>(n)) == "READY=1";
  }

  static inline int count_ = 0;
  std::filesystem::path notify_path_;
  int notify_ = -1;
  std::unique_ptr<RunningProgram> process_;
  bool ready_ = false;
};

}  // namespace qdv_test

#endif  // QDV_TESTS_QDVD_ON_STAND_INS_H_
