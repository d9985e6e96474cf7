// The control channel of a process's virtual keyboard: a Unix socket that
// `qdv-vkbd swipe`, `scan`, `keylock`, `type`, `display` and `log` reach it
// through (the protocol: control_protocol.h; the requests:
// control_commands.h).
//
// What it promises:
//   - The socket is ControlSocketPath(folder, getpid()) in a folder checked
//     by CheckControlFolder (control_folder.h): the user's own, 0700. It is
//     bound under a temporary name, given mode 0600 and listened on before
//     it is renamed into place, so its name is never there without a
//     listener behind it (a socket nobody listens on is a stale one, and
//     clients remove it). A stale socket of an earlier process with this pid
//     is replaced. Every step after the folder is opened goes through its
//     descriptor (bind through /proc/self/fd, fchmodat, renameat), checked
//     once more as the user's own 0700 folder, so a folder swapped for a
//     link meanwhile cannot turn a step onto another file. The process's
//     umask is never touched (it is every thread's), and Linux does not give
//     a socket file the mode of an fchmod made before bind.
//   - A connection is served only when its peer (SO_PEERCRED) runs as this
//     process's effective user; any other gets one error line and is
//     closed, whatever the file modes let through.
//   - Requests are served on a thread of its own, which takes no signal, in
//     the order they arrive; at most kMaxConnections at a time. A line
//     longer than control::kMaxLineLength gets an error line and is
//     skipped through its end; a malformed line gets an error line;
//     neither changes anything. A peer that reads no replies while more than kMaxPending
//     bytes wait for it is dropped.
//   - Destroying the server stops the thread and removes the socket (when
//     it is still the one this server made). In a child forked from the
//     process the server neither runs nor can be stopped; the holder of
//     the process's channel (control_channel.h) leaves it alone there.
//
// Thread: Start and the destructor on any one thread.
#ifndef QDV_VKBD_CONTROL_SERVER_H_
#define QDV_VKBD_CONTROL_SERVER_H_

#include <sys/types.h>

#include <memory>
#include <string>
#include <thread>

#include "common/calling_convention.h"
#include "vkbd/control_commands.h"

namespace vkbd {

class QDV_EXPORT ControlServer {
 public:
  static constexpr size_t kMaxConnections = 16;
  static constexpr size_t kMaxPending = 64 * 1024;

  // Listens in `folder` (already checked) and serves `commands`. Null, with
  // `error` naming the step that failed, when it cannot.
  static std::unique_ptr<ControlServer> Start(
      const std::string& folder, std::unique_ptr<ControlCommands> commands,
      std::string* error);
  ~ControlServer();
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  const std::string& path() const { return path_; }

 private:
  ControlServer(std::string path, int folder, int listener, int stop,
                ino_t inode, std::unique_ptr<ControlCommands> commands);
  void Serve();

  std::string path_;
  int folder_;  // the folder's descriptor: every later step goes through it
  int listener_;
  int stop_;  // an eventfd: readable once the server is to stop
  ino_t inode_;
  pid_t owner_;
  std::unique_ptr<ControlCommands> commands_;
  std::thread thread_;
};

}  // namespace vkbd

#endif  // QDV_VKBD_CONTROL_SERVER_H_
