#include "qdvd/service_listener.h"

#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <utility>

namespace qdvd {
namespace {

// Owner and group may read and write (connect); nobody else anything.
constexpr mode_t kSocketUmask = 0117;

bool AddressOf(const std::string& path, sockaddr_un* address) {
  *address = {};
  address->sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address->sun_path) return false;
  memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Makes room at `path` for the new socket: nothing there, or a socket no
// service answers on any more (removed). False with `error` set otherwise.
bool ClearStale(const std::string& path, const sockaddr_un& address, std::string* error) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return true;
  if (!S_ISSOCK(info.st_mode)) {
    *error = path + ": a file that is no socket is in the way";
    return false;
  }
  const int probe = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (probe < 0) {
    *error = path + ": " + strerror(errno);
    return false;
  }
  const bool answered =
      connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(probe);
  if (answered) {
    *error = path + ": another keyboard service listens there";
    return false;
  }
  if (unlink(path.c_str()) != 0 && errno != ENOENT) {
    *error = path + ": cannot remove the socket left there: " + strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

ServiceListener::ServiceListener(int fd, std::string path, dev_t device, ino_t inode)
    : fd_(fd), path_(std::move(path)), device_(device), inode_(inode) {}

ServiceListener::~ServiceListener() {
  struct stat info;
  if (lstat(path_.c_str(), &info) == 0 && info.st_dev == device_ && info.st_ino == inode_) {
    unlink(path_.c_str());
  }
  close(fd_);
}

std::unique_ptr<ServiceListener> ServiceListener::Open(const std::string& path,
                                                       std::optional<gid_t> group,
                                                       std::string* error,
                                                       std::string* warning) {
  sockaddr_un address;
  if (!AddressOf(path, &address)) {
    *error = path + ": not a socket path";
    return nullptr;
  }
  if (!ClearStale(path, address, error)) return nullptr;
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    *error = path + ": " + strerror(errno);
    return nullptr;
  }
  const mode_t before = umask(kSocketUmask);
  const int bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int bind_error = errno;
  umask(before);
  struct stat info;
  if (bound != 0 || lstat(path.c_str(), &info) != 0 || listen(fd, kBacklog) != 0) {
    *error = path + ": cannot listen: " + strerror(bound != 0 ? bind_error : errno);
    close(fd);
    return nullptr;
  }
  if (group && info.st_gid != *group && chown(path.c_str(), -1, *group) != 0) {
    *warning = path + ": cannot give the socket to the group qdv (" + strerror(errno) +
               "): only its owner's group reaches it";
  }
  return std::unique_ptr<ServiceListener>(
      new ServiceListener(fd, path, info.st_dev, info.st_ino));
}

int ServiceListener::Accept() {
  int fd;
  do {
    fd = accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace qdvd
