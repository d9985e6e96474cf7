#include "platform/native/serio_raw_link.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include "common/keyboard_commands.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/native/serio_port.h"
#include "platform/settings.h"

namespace platform {
namespace {

bool IsAnswer(uint8_t byte) {
  return byte == qdv::keyboard::kAcknowledge ||
         byte == qdv::keyboard::kResend || byte == qdv::keyboard::kEcho;
}

// Why `device` cannot be opened, as a user can act on it.
std::string OpenFailure(const std::string& device, int code) {
  switch (code) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return device + ": no such device";
    case EACCES:
    case EPERM: {
      struct stat info;
      const group* owner = stat(device.c_str(), &info) == 0 && info.st_gid != 0
                               ? getgrgid(info.st_gid)
                               : nullptr;
      return device + ": permission denied: run as root, or add the user to "
                      "the group " +
             std::string(owner ? owner->gr_name : "qdvd") +
             " (the package's udev rule)";
    }
    default:
      return device + ": " + strerror(code);
  }
}

}  // namespace

SerioRawLink::SerioRawLink(int fd, std::string device, ScancodeSet scancodes)
    : fd_(fd), device_(std::move(device)), scancodes_(scancodes) {}

std::unique_ptr<SerioRawLink> SerioRawLink::Open(const std::string& device,
                                                 ScancodeSet scancodes,
                                                 std::string* error) {
  const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = OpenFailure(device, errno);
    return nullptr;
  }
  std::unique_ptr<SerioRawLink> link(new SerioRawLink(fd, device, scancodes));
  if (!link->reader_.Start({fd}, [raw = link.get()](size_t) {
        return raw->ReadSome();
      }, error)) {
    return nullptr;
  }
  return link;
}

SerioRawLink::~SerioRawLink() {
  reader_.Stop();
  close(fd_);
}

bool SerioRawLink::alive() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return alive_;
}

std::optional<uint8_t> SerioRawLink::Send(uint8_t byte) {
  std::lock_guard<std::mutex> one_at_a_time(send_mutex_);
  std::unique_lock<std::mutex> lock(mutex_);
  if (!alive_) return std::nullopt;
  // Awaited before the write: the answer may come before write returns.
  awaiting_ = true;
  answer_.reset();
  lock.unlock();
  ssize_t n;
  do {
    n = write(fd_, &byte, 1);
  } while (n < 0 && errno == EINTR);
  lock.lock();
  if (n != 1) {
    awaiting_ = false;
    return std::nullopt;
  }
  const Deadline deadline(kAnswerWaitMs);
  answered_.wait_until(lock, deadline.end(),
                       [this] { return answer_.has_value() || !alive_; });
  awaiting_ = false;
  std::optional<uint8_t> answer = answer_;
  answer_.reset();
  return answer;
}

bool SerioRawLink::ReadSome() {
  std::array<uint8_t, 256> buffer;
  ssize_t n = read(fd_, buffer.data(), buffer.size());
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (n <= 0) {
    // EOF or an error: the port went back to its keyboard driver, or the
    // stand-in closed its end.
    std::lock_guard<std::mutex> lock(mutex_);
    alive_ = false;
    answered_.notify_all();
    return false;
  }
  std::array<uint8_t, 256> typed;
  size_t typed_count = 0;
  for (ssize_t i = 0; i < n; ++i) Take(buffer[i], typed.data(), &typed_count);
  if (typed_count > 0) InjectScancodes(typed.data(), typed_count);
  return true;
}

// One byte from the keyboard: the awaited answer, or a keystroke byte.
// Keystroke bytes before an answer are injected before that answer is
// handed over, so the order the keyboard sent them in is kept.
void SerioRawLink::Take(uint8_t byte, uint8_t* typed, size_t* typed_count) {
  if (scancodes_ == ScancodeSet::kSet2 && !translation_.Translate(byte, &byte))
    return;
  if (!IsAnswer(byte)) {
    typed[(*typed_count)++] = byte;
    return;
  }
  if (*typed_count > 0) {
    InjectScancodes(typed, *typed_count);
    *typed_count = 0;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (!awaiting_ || answer_.has_value()) return;  // late: dropped
  answer_ = byte;
  answered_.notify_all();
}

}  // namespace platform
