#include "platform/native/service_link.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <utility>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/native/service_socket.h"

namespace platform {
namespace {

using qdvd::MessageType;

// How long a connect may wait for a service that does not accept yet.
constexpr uint32_t kConnectWaitMs = 2000;
// The service's own bounds, and a margin for the trip there and back.
constexpr uint32_t kMarginMs = 1000;
// A watcher whose service went away looks for it again this often.
constexpr std::chrono::milliseconds kReconnectEvery{200};

qdvd::Message MessageOf(MessageType type) {
  qdvd::Message message = {};
  message.type = type;
  return message;
}

bool SendMessage(int fd, const qdvd::Message& message) {
  ssize_t n;
  do {
    n = send(fd, &message, sizeof message, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(sizeof message);
}

// One message, waiting at most `wait_ms` (platform clock) for it.
bool ReceiveMessage(int fd, uint32_t wait_ms, qdvd::Message* message) {
  const Deadline deadline(wait_ms);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline.Remaining());
    pollfd ready = {fd, POLLIN, 0};
    const int n = poll(&ready, 1, static_cast<int>(left.count()) + 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    const ssize_t got = recv(fd, message, sizeof *message, 0);
    if (got < 0 && errno == EINTR) continue;
    return got == static_cast<ssize_t>(sizeof *message);
  }
}

std::string StatusText(qdvd::Status status) {
  switch (status) {
    case qdvd::Status::kOk:
      return "";
    case qdvd::Status::kNoAnswer:
      return "the keyboard did not answer";
    case qdvd::Status::kBusy:
      return qdvd::kBusyText;
    case qdvd::Status::kNoKeyboard:
      return "the keyboard service has no keyboard now";
  }
  return "the keyboard service gave an unknown answer";
}

// The verdict on one key the service offered: passed when it came out of
// the hook chain, swallowed when a hook took it (the keystroke then goes
// without being passed on).
class VerdictPassOn final : public KeyPassOn {
 public:
  VerdictPassOn(std::weak_ptr<ServiceLink> link, uint64_t connection, uint32_t sequence)
      : link_(std::move(link)), connection_(connection), sequence_(sequence) {}
  ~VerdictPassOn() override {
    if (!passed_) Give(qdvd::Verdict::kSwallowed);
  }

  void PassOn(uint16_t, int32_t) override {
    passed_ = true;
    Give(qdvd::Verdict::kPassed);
  }

 private:
  void Give(qdvd::Verdict verdict) {
    if (std::shared_ptr<ServiceLink> link = link_.lock()) {
      link->SendVerdict(connection_, sequence_, verdict);
    }
  }

  std::weak_ptr<ServiceLink> link_;
  const uint64_t connection_;
  const uint32_t sequence_;
  bool passed_ = false;
};

}  // namespace

ServiceLink::ServiceLink(std::string socket_path)
    : socket_path_(std::move(socket_path)),
      stop_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ServiceLink::~ServiceLink() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (stop_fd_ >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(stop_fd_, &one, sizeof one);
  }
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) close(fd_);
  if (stop_fd_ >= 0) close(stop_fd_);
}

void ServiceLink::StartThread() {
  if (thread_.joinable()) return;
  // The thread inherits the mask: every signal blocked while it is made.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  thread_ = std::thread([this] { Run(); });
  pthread_setname_np(thread_.native_handle(), "qdv-service");
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

bool ServiceLink::Connect(std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  return fd_ >= 0 || ConnectLocked(error);
}

bool ServiceLink::ConnectLocked(std::string* error) {
  const int fd = ConnectToService(socket_path_, kConnectWaitMs, error);
  if (fd < 0) return false;
  qdvd::Message hello = MessageOf(MessageType::kHello);
  hello.version = qdvd::kVersion;
  qdvd::Message welcome;
  if (!SendMessage(fd, hello) || !ReceiveMessage(fd, kConnectWaitMs, &welcome) ||
      welcome.type != MessageType::kWelcome) {
    *error = socket_path_ + ": the keyboard service does not answer";
    close(fd);
    return false;
  }
  if (welcome.version != qdvd::kVersion) {
    *error = socket_path_ + ": the keyboard service speaks version " +
             std::to_string(welcome.version) + ", this program " +
             std::to_string(qdvd::kVersion);
    close(fd);
    return false;
  }
  fd_ = fd;
  ++connection_;
  // A new connection holds nothing and watches nothing yet.
  holding_ = false;
  told_watching_ = false;
  UpdateWatchLocked();
  StartThread();
  changed_.notify_all();
  return true;
}

void ServiceLink::Disconnect(int fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (fd != fd_) return;
  close(fd_);
  fd_ = -1;
  if (awaited_) lost_ = true;
  changed_.notify_all();
}

bool ServiceLink::Request(const qdvd::Message& request, MessageType reply_type,
                          uint32_t wait_ms, qdvd::Message* reply, std::string* error) {
  std::lock_guard<std::mutex> one_at_a_time(request_mutex_);
  std::unique_lock<std::mutex> lock(mutex_);
  if (fd_ < 0 && !ConnectLocked(error)) return false;
  awaited_ = reply_type;
  reply_.reset();
  lost_ = false;
  if (!SendMessage(fd_, request)) {
    awaited_.reset();
    *error = socket_path_ + ": the keyboard service went away";
    shutdown(fd_, SHUT_RDWR);  // the thread sees it end and closes it
    return false;
  }
  const bool answered = changed_.wait_until(
      lock, Deadline(wait_ms).end(),
      [&] { return reply_.has_value() || lost_ || stopping_; });
  awaited_.reset();
  if (answered && reply_) {
    *reply = *reply_;
    reply_.reset();
    return true;
  }
  if (lost_) {
    *error = socket_path_ + ": the keyboard service went away";
  } else {
    *error = socket_path_ + ": the keyboard service did not answer in time";
    // A late reply would be taken for the next request's: start afresh.
    if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
  }
  return false;
}

std::optional<uint8_t> ServiceLink::Send(uint8_t byte, std::string* error) {
  qdvd::Message request = MessageOf(MessageType::kSend);
  request.byte = byte;
  qdvd::Message reply;
  if (!Request(request, MessageType::kAnswer,
               qdvd::kHeldWaitMs + qdvd::kAnswerWaitMs + kMarginMs, &reply, error)) {
    return std::nullopt;
  }
  const auto status = static_cast<qdvd::Status>(reply.status);
  if (status != qdvd::Status::kOk) {
    *error = StatusText(status);
    return std::nullopt;
  }
  return reply.byte;
}

bool ServiceLink::Hold(std::string* error) {
  qdvd::Message reply;
  if (!Request(MessageOf(MessageType::kHold), MessageType::kHeld,
               qdvd::kHeldWaitMs + kMarginMs, &reply, error)) {
    return false;
  }
  const auto status = static_cast<qdvd::Status>(reply.status);
  if (status != qdvd::Status::kOk) {
    *error = StatusText(status);
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  holding_ = true;
  // The keyboard's replies to the command are this program's from now on.
  UpdateWatchLocked();
  return true;
}

void ServiceLink::Release() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A hold ends with its connection too: nothing to do when it is gone.
  if (fd_ >= 0) SendMessage(fd_, MessageOf(MessageType::kRelease));
  holding_ = false;
  UpdateWatchLocked();
}

void ServiceLink::UpdateWatchLocked() {
  const bool wanted = watching_ || holding_;
  if (fd_ < 0 || wanted == told_watching_) return;
  qdvd::Message watch = MessageOf(MessageType::kWatchKeys);
  watch.status = wanted ? 1 : 0;
  if (SendMessage(fd_, watch)) told_watching_ = wanted;
}

void ServiceLink::WatchKeys(bool on) {
  std::string ignored;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (watching_ == on) return;
    watching_ = on;
    if (fd_ >= 0) {
      UpdateWatchLocked();
    } else if (on) {
      ConnectLocked(&ignored);  // else the thread keeps trying
    }
    if (on) StartThread();
  }
  changed_.notify_all();
}

bool ServiceLink::watching() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return watching_;
}

bool ServiceLink::Report(qdvd::Message* report, std::string* error) {
  return Request(MessageOf(MessageType::kStatus), MessageType::kStatusReport,
                 kConnectWaitMs, report, error);
}

void ServiceLink::SendVerdict(uint64_t connection, uint32_t sequence,
                              qdvd::Verdict verdict) {
  qdvd::Message message = MessageOf(MessageType::kVerdict);
  message.sequence = sequence;
  message.status = static_cast<uint8_t>(verdict);
  std::lock_guard<std::mutex> lock(mutex_);
  // A key of an earlier connection: that service is gone, and so is the
  // key's place in its chain.
  if (fd_ >= 0 && connection == connection_) SendMessage(fd_, message);
}

void ServiceLink::Handle(const qdvd::Message& message) {
  if (message.type == MessageType::kKey) {
    uint64_t connection;
    bool holding;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!watching_ && !holding_) return;  // the service stops at our kWatchKeys
      connection = connection_;
      holding = holding_;
    }
    const size_t count = message.count <= qdvd::kMaxKeyBytes ? message.count : 0;
    if (holding) {
      // The command's own: for this program's hooks and key sink alone.
      InjectScancodes(message.bytes, count);
      SendVerdict(connection, message.sequence, qdvd::Verdict::kSwallowed);
      return;
    }
    auto verdict = std::make_shared<VerdictPassOn>(weak_from_this(), connection,
                                                   message.sequence);
    if (!InjectPassedOnKeystroke(message.bytes, count, message.key, message.value,
                                 std::move(verdict))) {
      // Nothing for the chain (a full queue, no keystroke): on it goes.
      SendVerdict(connection, message.sequence, qdvd::Verdict::kPassed);
    }
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (awaited_ == message.type && !reply_) {
    reply_ = message;
    changed_.notify_all();
  }
}

void ServiceLink::Run() {
  for (;;) {
    int fd;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || fd_ >= 0 || watching_; });
      if (stopping_) return;
      if (fd_ < 0) {
        std::string ignored;
        if (!ConnectLocked(&ignored)) {
          changed_.wait_for(lock, kReconnectEvery,
                            [&] { return stopping_ || !watching_ || fd_ >= 0; });
        }
        continue;
      }
      fd = fd_;
    }
    pollfd ready[2] = {{fd, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    if (poll(ready, 2, -1) < 0) continue;  // EINTR
    if (ready[1].revents != 0) return;
    qdvd::Message message;
    const ssize_t n = recv(fd, &message, sizeof message, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n != static_cast<ssize_t>(sizeof message)) {
      Disconnect(fd);
      continue;
    }
    Handle(message);
  }
}

}  // namespace platform
