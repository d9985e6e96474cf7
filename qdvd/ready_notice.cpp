#include "qdvd/ready_notice.h"

#include <errno.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace qdvd {

bool NotifyServiceManager(const char* state, std::string* error) {
  const char* where = getenv("NOTIFY_SOCKET");
  if (where == nullptr || where[0] == '\0') return true;
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  const size_t length = strlen(where);
  if (length >= sizeof address.sun_path || (where[0] != '/' && where[0] != '@')) {
    *error = std::string("NOTIFY_SOCKET=") + where + ": not a socket address";
    return false;
  }
  memcpy(address.sun_path, where, length);
  socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
  if (where[0] == '@') {
    address.sun_path[0] = '\0';  // an abstract name: no NUL at its end
  } else {
    ++size;
  }
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = std::string("cannot tell the service manager: ") + strerror(errno);
    return false;
  }
  const ssize_t n = sendto(fd, state, strlen(state), MSG_NOSIGNAL,
                           reinterpret_cast<const sockaddr*>(&address), size);
  const int code = errno;
  close(fd);
  if (n != static_cast<ssize_t>(strlen(state))) {
    *error = std::string("cannot tell the service manager (") + where + "): " + strerror(code);
    return false;
  }
  return true;
}

}  // namespace qdvd
