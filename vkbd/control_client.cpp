#include "vkbd/control_client.h"

#include <dirent.h>
#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "platform/clock.h"
#include "vkbd/control_folder.h"

namespace vkbd {
namespace {

bool FillAddress(const std::string& path, sockaddr_un* address) {
  *address = sockaddr_un{};
  address->sun_family = AF_UNIX;
  if (path.size() >= sizeof(address->sun_path)) {
    errno = ENAMETOOLONG;
    return false;
  }
  memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// A socket connected to `path` without blocking, or -1 with errno set. A
// listener whose queue of connections is full (its process stopped, or
// busy with others) refuses with EAGAIN at once; that is asked again until
// `end`, then ETIMEDOUT. With no `end`, once.
int Connect(const std::string& path,
            std::optional<platform::SteadyClock::time_point> end) {
  sockaddr_un address;
  if (!FillAddress(path, &address)) return -1;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  auto pause = std::chrono::milliseconds(1);
  while (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    const bool again = error == EAGAIN || error == EINTR;
    if (!again || !end || platform::SteadyClock::now() >= *end) {
      close(fd);
      errno = again && end ? ETIMEDOUT : error;
      return -1;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
  return fd;
}

std::string Seconds(platform::SteadyClock::duration span) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(span).count()) +
         " s";
}

// Removes the socket at `path` if it is still the file `seen` was.
void RemoveStale(const std::string& path, const struct stat& seen) {
  struct stat now;
  if (lstat(path.c_str(), &now) == 0 && now.st_ino == seen.st_ino &&
      now.st_dev == seen.st_dev)
    unlink(path.c_str());
}

}  // namespace

std::vector<KeyboardProcess> FindKeyboardProcesses(const std::string& folder,
                                                   std::vector<pid_t>* removed) {
  std::vector<KeyboardProcess> found;
  std::string why;
  if (!CheckControlFolder(folder, false, &why)) return found;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return found;
  while (const dirent* entry = readdir(dir)) {
    const std::optional<pid_t> pid = PidOfSocketName(entry->d_name);
    if (!pid) continue;
    const std::string path = folder + "/" + entry->d_name;
    struct stat seen;
    if (lstat(path.c_str(), &seen) != 0 || !S_ISSOCK(seen.st_mode) ||
        seen.st_uid != geteuid())
      continue;
    // One try that never waits: a listener too busy to queue one more
    // connection is there all the same.
    const int fd = Connect(path, std::nullopt);
    if (fd >= 0 || errno == EAGAIN) {
      if (fd >= 0) close(fd);
      found.push_back({*pid, path});
    } else if (errno == ECONNREFUSED) {
      // Sockets are renamed into place only once listened on: nobody will
      // ever listen on this one again.
      RemoveStale(path, seen);
      if (removed != nullptr) removed->push_back(*pid);
    }
  }
  closedir(dir);
  std::sort(found.begin(), found.end(),
            [](const KeyboardProcess& a, const KeyboardProcess& b) {
              return a.pid < b.pid;
            });
  return found;
}

std::optional<KeyboardProcess> FindKeyboardProcess(const std::string& folder,
                                                   pid_t pid, bool* removed) {
  *removed = false;
  std::string why;
  if (!CheckControlFolder(folder, false, &why)) return std::nullopt;
  const std::string path = ControlSocketPath(folder, pid);
  struct stat seen;
  if (lstat(path.c_str(), &seen) != 0 || !S_ISSOCK(seen.st_mode) ||
      seen.st_uid != geteuid())
    return std::nullopt;
  const int fd = Connect(path, std::nullopt);
  const int error = fd < 0 ? errno : 0;
  if (fd >= 0) close(fd);
  if (error == ECONNREFUSED) {
    RemoveStale(path, seen);
    *removed = true;
  }
  // A listener too busy to queue one more connection is there all the same.
  if (error != 0 && error != EAGAIN) return std::nullopt;
  return KeyboardProcess{pid, path};
}

platform::SteadyClock::duration ControlWait() {
  return std::max<platform::SteadyClock::duration>(
      platform::ScaledDuration(ControlConnection::kReplyTimeoutMs),
      std::chrono::milliseconds(ControlConnection::kLeastReplyTimeoutMs));
}

ControlConnection::~ControlConnection() {
  if (fd_ >= 0) close(fd_);
}

bool ControlConnection::Open(const std::string& path, std::string* why) {
  if (fd_ >= 0) close(fd_);
  received_.clear();
  fd_ = Connect(path, platform::SteadyClock::now() + ControlWait());
  if (fd_ < 0) {
    *why = errno == ETIMEDOUT
               ? "its process takes no connection within " +
                     Seconds(ControlWait()) + " (stopped, or busy)"
               : path + ": " + strerror(errno);
    return false;
  }
  ucred peer{};
  socklen_t size = sizeof peer;
  if (getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
      peer.uid != geteuid()) {
    *why = path + ": the process listening there runs as another user";
    close(fd_);
    fd_ = -1;
    return false;
  }
  return true;
}

bool ControlConnection::Exchange(const control::Line& request,
                                 control::Reply* reply, std::string* why) {
  *reply = control::Reply{};
  const std::string text = control::FormatLine(request);
  if (text.size() > control::kMaxLineLength + 1) {
    *why = "the request is longer than " +
           std::to_string(control::kMaxLineLength) + " bytes";
    return false;
  }
  const platform::SteadyClock::time_point end =
      platform::SteadyClock::now() + ControlWait();
  std::string send_failure;
  for (size_t sent = 0; sent < text.size();) {
    const ssize_t n = send(fd_, text.data() + sent, text.size() - sent,
                           MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && WaitFor(POLLOUT, end)) continue;
    if (n < 0 && (errno == EPIPE || errno == ECONNRESET)) {
      // The server may have answered and closed before reading: a refusal
      // ("too many connections") waits to be read.
      send_failure = std::string("cannot send the request: ") + strerror(errno);
      break;
    }
    if (n < 0) {
      *why = errno == EAGAIN ? "the keyboard's process takes no request within " +
                                   Seconds(ControlWait())
                             : std::string("cannot send the request: ") + strerror(errno);
      return false;
    }
    sent += static_cast<size_t>(n);
  }
  std::string line;
  while (ReadLine(&line, why)) {
    if (control::TakeReplyLine(line, reply, why)) return true;
    if (!why->empty()) {
      *why = "the reply breaks the protocol: " + *why;
      return false;
    }
  }
  if (!send_failure.empty()) *why = send_failure;
  return false;
}

bool ControlConnection::WaitFor(short events,
                                platform::SteadyClock::time_point end) const {
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - platform::SteadyClock::now());
    if (left.count() <= 0) return false;
    pollfd wait = {fd_, events, 0};
    const int ready = poll(&wait, 1, static_cast<int>(left.count()) + 1);
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0;
  }
}

bool ControlConnection::ReadLine(std::string* line, std::string* why) {
  const platform::SteadyClock::time_point end =
      platform::SteadyClock::now() + ControlWait();
  while (true) {
    const size_t newline = received_.find('\n');
    if (newline != std::string::npos) {
      *line = received_.substr(0, newline);
      received_.erase(0, newline + 1);
      return true;
    }
    if (received_.size() > control::kMaxLineLength * 4) {
      *why = "a reply line is too long";
      return false;
    }
    char buffer[4096];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      if (WaitFor(POLLIN, end)) continue;
      *why = "no reply from the keyboard's process within " + Seconds(ControlWait());
      return false;
    }
    if (n <= 0) {
      *why = n == 0 ? "the keyboard's process closed the connection"
                    : std::string("cannot read the reply: ") + strerror(errno);
      return false;
    }
    received_.append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace vkbd
