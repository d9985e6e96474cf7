// A client of a Unix stream socket, for the end-to-end tests that speak a
// program's protocol themselves (the virtual keyboard's control channel).
#ifndef QDV_TESTS_UNIX_SOCKET_CLIENT_H_
#define QDV_TESTS_UNIX_SOCKET_CLIENT_H_

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

namespace qdv_test {

// A connected descriptor (the caller closes it), or -1.
inline int ConnectTo(const std::filesystem::path& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace qdv_test

#endif  // QDV_TESTS_UNIX_SOCKET_CLIENT_H_
