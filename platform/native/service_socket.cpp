#include "platform/native/service_socket.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "common/qdvd_protocol.h"
#include "platform/clock.h"

namespace platform {
namespace {

std::string Reason(const std::string& path, int error) {
  switch (error) {
    case ENOENT:
    case ECONNREFUSED:
      return path + ": the keyboard service does not run";
    case EACCES:
    case EPERM:
      return path + ": permission denied: add the user to the group qdv";
    case ETIMEDOUT:
      return path + ": the keyboard service does not answer";
    default:
      return path + ": " + strerror(error);
  }
}

}  // namespace

std::string ServiceSocketPath(const Settings& settings) {
  return settings.Value("service", "socket", qdvd::kServiceSocket);
}

int ConnectToService(const std::string& path, uint32_t wait_ms, std::string* error) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    *error = path + ": not a socket path";
    return -1;
  }
  memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    *error = Reason(path, errno);
    return -1;
  }
  int result = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  if (result != 0 && (errno == EINPROGRESS || errno == EAGAIN)) {
    // A full backlog: wait for the service to accept, bounded.
    pollfd ready = {fd, POLLOUT, 0};
    const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(
        ScaledDuration(wait_ms));
    // At least a millisecond: a scale of 0 still lets a ready service in.
    const int waited = poll(&ready, 1, std::max<int>(1, static_cast<int>(span.count())));
    int failure = 0;
    socklen_t size = sizeof failure;
    if (waited <= 0) {
      failure = ETIMEDOUT;
    } else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &size) != 0) {
      failure = errno;
    }
    result = failure == 0 ? 0 : -1;
    errno = failure;
  }
  if (result != 0) {
    *error = Reason(path, errno);
    close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace platform
