// Where programs reach the service: a Unix SOCK_SEQPACKET socket at a path
// (/run/qdv/qdvd.sock, common/qdvd_protocol.h), mode 0660 and of the group
// qdv, so that only root, the service's user and members of qdv can
// connect; the service checks every peer again (peer_credentials.h).
//
// What it promises:
//   - The socket is made with the mode it keeps (the umask set around
//     bind, while the service has one thread), never wider for a moment.
//   - A socket left by a service that died is taken over; one a running
//     service answers on, or a file that is no socket, is refused.
//   - The path is removed again at destruction while it is still this
//     socket.
//
// Owns the socket. Thread: the service's loop.
#ifndef QDV_QDVD_SERVICE_LISTENER_H_
#define QDV_QDVD_SERVICE_LISTENER_H_

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>

namespace qdvd {

class ServiceListener {
 public:
  // Connections waiting to be accepted, beyond which the kernel refuses.
  static constexpr int kBacklog = 16;

  // Listens at `path`, the socket given to `group` when there is one.
  // Null with `error` set; `warning` set when the group could not be given.
  static std::unique_ptr<ServiceListener> Open(const std::string& path,
                                               std::optional<gid_t> group,
                                               std::string* error,
                                               std::string* warning);
  ~ServiceListener();
  ServiceListener(const ServiceListener&) = delete;
  ServiceListener& operator=(const ServiceListener&) = delete;

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

  // A connection (non-blocking, close-on-exec), or -1 when none waits.
  int Accept();

 private:
  ServiceListener(int fd, std::string path, dev_t device, ino_t inode);

  const int fd_;
  const std::string path_;
  const dev_t device_;
  const ino_t inode_;
};

}  // namespace qdvd

#endif  // QDV_QDVD_SERVICE_LISTENER_H_
