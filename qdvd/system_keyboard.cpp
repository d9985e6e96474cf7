#include "qdvd/system_keyboard.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/input.h>
#include <linux/uinput.h>
#include <poll.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <chrono>

#include "platform/clock.h"
#include "platform/native/evdev_input.h"

namespace qdvd {
namespace {

// The lights byte of ED: bit 0 Scroll, bit 1 Num, bit 2 Caps Lock.
uint8_t LightBit(uint16_t led) {
  switch (led) {
    case LED_SCROLLL:
      return 0x01;
    case LED_NUML:
      return 0x02;
    case LED_CAPSL:
      return 0x04;
    default:
      return 0;
  }
}

int MillisecondsLeft(const platform::Deadline& deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline.Remaining()).count();
  return static_cast<int>(left) + 1;
}

}  // namespace

SystemKeyboard::SystemKeyboard(int fd, std::string name, bool uinput)
    : fd_(fd), name_(std::move(name)), uinput_(uinput) {}

SystemKeyboard::~SystemKeyboard() {
  if (uinput_) ioctl(fd_, UI_DEV_DESTROY);
  close(fd_);
}

std::unique_ptr<SystemKeyboard> SystemKeyboard::MakeUinput(const std::vector<uint16_t>& keys,
                                                           std::string* error) {
  std::array<uint8_t, KEY_MAX / 8 + 1> bits{};
  for (uint16_t key : keys) {
    if (key <= KEY_MAX) bits[key / 8] |= static_cast<uint8_t>(1 << (key % 8));
  }
  const int fd = platform::MakeUinputKeyboard(bits, kSystemKeyboardName, error);
  if (fd < 0) return nullptr;
  return std::unique_ptr<SystemKeyboard>(new SystemKeyboard(fd, platform::kUinputDevice, true));
}

std::unique_ptr<SystemKeyboard> SystemKeyboard::ConnectStandIn(const std::string& path,
                                                               std::string* error) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    *error = path + ": not a socket path";
    return nullptr;
  }
  memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 ||
      connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    *error = path + ": cannot reach the system keyboard's stand-in: " + strerror(errno);
    if (fd >= 0) close(fd);
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  return std::unique_ptr<SystemKeyboard>(new SystemKeyboard(fd, path, false));
}

bool SystemKeyboard::WriteRecords(const void* records, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(records);
  const platform::Deadline give_up(kWriteWaitMs);
  while (size > 0) {
    const ssize_t n = uinput_ ? write(fd_, bytes, size)
                              : send(fd_, bytes, size, MSG_NOSIGNAL);
    if (n > 0) {
      bytes += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return false;
    if (give_up.Expired()) return false;
    pollfd ready = {fd_, POLLOUT, 0};
    poll(&ready, 1, MillisecondsLeft(give_up));
  }
  return true;
}

bool SystemKeyboard::Write(uint16_t key, int16_t value) {
  std::array<input_event, 2> records{};
  records[0].type = EV_KEY;
  records[0].code = key;
  records[0].value = value;
  records[1].type = EV_SYN;
  records[1].code = SYN_REPORT;
  if (key < down_.size()) down_[key] = value != 0;
  return WriteRecords(records.data(), sizeof records);
}

bool SystemKeyboard::ReleaseAll() {
  bool ok = true;
  for (size_t key = 0; key < down_.size(); ++key) {
    if (down_[key]) ok = Write(static_cast<uint16_t>(key), 0) && ok;
  }
  return ok;
}

bool SystemKeyboard::TakeLights(uint8_t* lights, bool* changed) {
  const uint8_t before = lights_;
  bool alive = true;
  // A few reads at most: the rest waits for the loop's next turn.
  for (int reads = 0; reads < 16; ++reads) {
    std::array<uint8_t, 64 * sizeof(input_event)> buffer;
    const ssize_t n = read(fd_, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      alive = false;
      break;
    }
    partial_.insert(partial_.end(), buffer.begin(), buffer.begin() + n);
    size_t used = 0;
    for (; used + sizeof(input_event) <= partial_.size(); used += sizeof(input_event)) {
      input_event record;
      memcpy(&record, partial_.data() + used, sizeof record);
      if (record.type != EV_LED) continue;
      const uint8_t bit = LightBit(record.code);
      lights_ = record.value ? (lights_ | bit) : (lights_ & ~bit);
    }
    partial_.erase(partial_.begin(), partial_.begin() + static_cast<ptrdiff_t>(used));
  }
  *lights = lights_;
  *changed = lights_ != before;
  return alive;
}

}  // namespace qdvd
