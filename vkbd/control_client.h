// The client side of the control channel (control_server.h): finding the
// processes that listen, connecting to one, and exchanging a request for
// its reply. `qdv-vkbd list`, `swipe`, `scan` and the others use it.
//
// What it promises:
//   - Only sockets in a folder that passes CheckControlFolder are looked
//     at, and only those that are sockets of this user named
//     vkbd-<pid>.sock.
//   - A socket nobody listens on (its process ended without removing it:
//     killed, crashed) is stale: FindKeyboardProcesses removes it and says
//     so, and never lists it. A listening server's socket is never removed.
//   - A connection is used only when the peer runs as this user
//     (SO_PEERCRED), so a socket someone else put there is not talked to.
//   - Nothing blocks: connecting, sending and waiting for a reply each end
//     after ControlWait(), kReplyTimeoutMs scaled by QDV_TIME_SCALE but
//     never less than kLeastReplyTimeoutMs of real time (the server
//     answers at once; a longer silence is a stopped or hung process). A
//     listener whose queue of connections is full refuses at once and is
//     asked again until then. Looking for the processes tries each socket
//     once, without waiting.
//
// Errors are returned with a sentence; nothing throws. One connection per
// object, used from one thread at a time.
#ifndef QDV_VKBD_CONTROL_CLIENT_H_
#define QDV_VKBD_CONTROL_CLIENT_H_

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "common/calling_convention.h"
#include "vkbd/control_protocol.h"

namespace vkbd {

struct KeyboardProcess {
  pid_t pid = 0;
  std::string socket_path;
};

// The processes listening in `folder`, by pid. The pids of the stale
// sockets removed go to `removed`.
QDV_EXPORT std::vector<KeyboardProcess> FindKeyboardProcesses(
    const std::string& folder, std::vector<pid_t>* removed);

// The process `pid` when it listens in `folder`; no other socket is
// touched. A stale socket of that pid is removed (`removed` set).
QDV_EXPORT std::optional<KeyboardProcess> FindKeyboardProcess(
    const std::string& folder, pid_t pid, bool* removed);

// How long a connection, a request or a reply is waited for (see above).
QDV_EXPORT std::chrono::steady_clock::duration ControlWait();

class QDV_EXPORT ControlConnection {
 public:
  static constexpr uint32_t kReplyTimeoutMs = 10000;
  static constexpr uint32_t kLeastReplyTimeoutMs = 3000;

  ControlConnection() = default;
  ~ControlConnection();
  ControlConnection(const ControlConnection&) = delete;
  ControlConnection& operator=(const ControlConnection&) = delete;

  // False with `why` when nothing listens at `path`, no connection is
  // taken within ControlWait(), or the peer is another user.
  bool Open(const std::string& path, std::string* why);
  // Sends `request` and waits for its whole reply. False with `why` when the
  // connection breaks or the reply breaks the protocol; an error reply is a
  // reply (reply->ok false).
  bool Exchange(const control::Line& request, control::Reply* reply,
                std::string* why);

 private:
  bool ReadLine(std::string* line, std::string* why);
  // Until `events` are ready on the connection; false once `end` passed.
  bool WaitFor(short events, std::chrono::steady_clock::time_point end) const;

  int fd_ = -1;
  std::string received_;  // bytes after the last line taken
};

}  // namespace vkbd

#endif  // QDV_VKBD_CONTROL_CLIENT_H_
