#include "vkbd/control_server.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include "vkbd/control_folder.h"

namespace vkbd {
namespace {

constexpr int kBacklog = 16;
static_assert(ControlCommands::kLogPageBytes * 2 < ControlServer::kMaxPending,
              "a page of the log must fit what waits for a reader");
constexpr size_t kReadChunk = 4096;

// One client: what it sent since its last complete line, and what waits to
// be written to it.
struct Connection {
  int fd = -1;
  std::string input;
  std::string output;
  bool skipping = false;  // inside a line that was too long
  bool ended = false;     // the client sent everything it will send
};

std::string Failed(const char* step, const std::string& path) {
  return std::string(step) + " " + path + ": " + strerror(errno);
}

bool FillAddress(const std::string& path, sockaddr_un* address) {
  *address = sockaddr_un{};
  address->sun_family = AF_UNIX;
  if (path.size() >= sizeof(address->sun_path)) return false;
  memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool PeerIsThisUser(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
         peer.uid == geteuid();
}

// Best effort: a refused peer may already be gone.
void SendAndClose(int fd, const std::string& text) {
  (void)!send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  close(fd);
}

// Takes the bytes a client sent: every complete line is run and its reply
// queued for writing.
void TakeInput(Connection* c, const char* bytes, size_t size,
               ControlCommands* commands) {
  for (size_t i = 0; i < size; ++i) {
    const char ch = bytes[i];
    if (c->skipping) {
      c->skipping = ch != '\n';
      continue;
    }
    if (ch != '\n') {
      c->input.push_back(ch);
      if (c->input.size() > control::kMaxLineLength + 1) {
        c->output += control::FormatReply(control::Reply::Error(
            "line longer than " + std::to_string(control::kMaxLineLength) +
            " bytes; skipped through its end"));
        c->input.clear();
        c->skipping = true;
      }
      continue;
    }
    if (!c->input.empty() && c->input.back() == '\r') c->input.pop_back();
    c->output += control::FormatReply(commands->Run(c->input));
    c->input.clear();
  }
}

// Reads what the client sent; false when the connection is to be closed.
bool ReadFrom(Connection* c, ControlCommands* commands) {
  char buffer[kReadChunk];
  const ssize_t n = recv(c->fd, buffer, sizeof buffer, MSG_DONTWAIT);
  if (n > 0) {
    TakeInput(c, buffer, static_cast<size_t>(n), commands);
    return c->output.size() <= ControlServer::kMaxPending;
  }
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
  if (n < 0) return false;
  // The end of what the client sends: a last line without "\n" counts.
  c->ended = true;
  if (!c->input.empty() && !c->skipping) TakeInput(c, "\n", 1, commands);
  return true;
}

// Writes what waits; false when the connection is to be closed.
bool WriteTo(Connection* c) {
  while (!c->output.empty()) {
    const ssize_t n = send(c->fd, c->output.data(), c->output.size(),
                           MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) return errno == EAGAIN || errno == EINTR;
    c->output.erase(0, static_cast<size_t>(n));
  }
  return !c->ended;
}

void Accept(int listener, std::vector<Connection>* connections) {
  while (true) {
    const int fd = accept4(listener, nullptr, nullptr,
                           SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;  // nothing more waiting (or a peer already gone)
    if (!PeerIsThisUser(fd)) {
      SendAndClose(fd, control::FormatReply(control::Reply::Error(
                           "permission denied: this keyboard belongs to "
                           "another user")));
      continue;
    }
    if (connections->size() >= ControlServer::kMaxConnections) {
      SendAndClose(fd, control::FormatReply(control::Reply::Error(
                           "too many connections; try again")));
      continue;
    }
    connections->push_back(Connection{fd, {}, {}, false, false});
  }
}

}  // namespace

std::unique_ptr<ControlServer> ControlServer::Start(
    const std::string& folder, std::unique_ptr<ControlCommands> commands,
    std::string* error) {
  const std::string path = ControlSocketPath(folder, getpid());
  const std::string name = path.substr(path.rfind('/') + 1);
  const std::string temporary = "." + name + ".new";
  // Every step goes through the folder's descriptor, checked once: a swap
  // of the folder's path (or of a folder above it) for a link between the
  // steps cannot turn the bind, the mode or the rename onto another file.
  const int dir = open(folder.c_str(),
                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat dir_info;
  if (dir < 0 || fstat(dir, &dir_info) != 0) {
    *error = Failed("cannot open the folder", folder);
    if (dir >= 0) close(dir);
    return nullptr;
  }
  if (dir_info.st_uid != geteuid() || (dir_info.st_mode & 077) != 0) {
    *error = folder + ": the folder changed after it was checked";
    close(dir);
    return nullptr;
  }
  sockaddr_un address;
  // The socket is made through /proc/self/fd, which names the folder by its
  // descriptor; Linux applies no mode given to a socket's descriptor before
  // bind to the file bind makes, and the umask is the whole process's.
  const std::string bind_path =
      "/proc/self/fd/" + std::to_string(dir) + "/" + temporary;
  if (!FillAddress(bind_path, &address) || path.size() >= sizeof address.sun_path) {
    *error = path + ": the path is too long for a socket";
    close(dir);
    return nullptr;
  }
  const int listener =
      socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listener < 0) {
    *error = Failed("cannot make a socket for", path);
    close(dir);
    return nullptr;
  }
  unlinkat(dir, temporary.c_str(), 0);  // left by an earlier process with this pid
  struct stat bound;
  if (bind(listener, reinterpret_cast<const sockaddr*>(&address),
           sizeof address) != 0) {
    *error = Failed("cannot bind", folder + "/" + temporary);
  } else if (fchmodat(dir, temporary.c_str(), 0600, 0) != 0 ||
             fstatat(dir, temporary.c_str(), &bound, AT_SYMLINK_NOFOLLOW) != 0) {
    *error = Failed("cannot set the mode of", folder + "/" + temporary);
  } else if (listen(listener, kBacklog) != 0) {
    *error = Failed("cannot listen on", folder + "/" + temporary);
  } else if (renameat(dir, temporary.c_str(), dir, name.c_str()) != 0) {
    *error = Failed("cannot rename the socket to", path);
  } else {
    const int stop = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stop >= 0) {
      return std::unique_ptr<ControlServer>(new ControlServer(
          path, dir, listener, stop, bound.st_ino, std::move(commands)));
    }
    *error = Failed("cannot make the stop event of", path);
    unlinkat(dir, name.c_str(), 0);
  }
  unlinkat(dir, temporary.c_str(), 0);
  close(listener);
  close(dir);
  return nullptr;
}

ControlServer::ControlServer(std::string path, int folder, int listener,
                             int stop, ino_t inode,
                             std::unique_ptr<ControlCommands> commands)
    : path_(std::move(path)),
      folder_(folder),
      listener_(listener),
      stop_(stop),
      inode_(inode),
      owner_(getpid()),
      commands_(std::move(commands)) {
  // The thread takes no signal: the program's own threads handle them (a
  // program that waits for SIGTERM on a signalfd blocks it in its threads,
  // and a thread of a library must not take it instead).
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  thread_ = std::thread([this] { Serve(); });
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

ControlServer::~ControlServer() {
  const uint64_t one = 1;
  (void)!write(stop_, &one, sizeof one);
  thread_.join();
  // Removed only while it is the socket this server made.
  const std::string name = path_.substr(path_.rfind('/') + 1);
  struct stat now;
  if (fstatat(folder_, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
      now.st_ino == inode_)
    unlinkat(folder_, name.c_str(), 0);
  close(folder_);
  close(listener_);
  close(stop_);
}

void ControlServer::Serve() {
  std::vector<Connection> connections;
  std::vector<pollfd> waits;
  while (true) {
    waits.assign({{stop_, POLLIN, 0}, {listener_, POLLIN, 0}});
    for (const Connection& c : connections) {
      const short events = static_cast<short>(
          (c.ended ? 0 : POLLIN) | (c.output.empty() ? 0 : POLLOUT));
      waits.push_back({c.fd, events, 0});
    }
    if (poll(waits.data(), waits.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (waits[0].revents != 0) break;
    // Connections first: a new one is appended after them.
    for (size_t i = connections.size(); i-- > 0;) {
      const short revents = waits[i + 2].revents;
      Connection& c = connections[i];
      bool keep = true;
      if (revents & (POLLIN | POLLHUP | POLLERR)) keep = ReadFrom(&c, commands_.get());
      if (keep) keep = WriteTo(&c);
      if (!keep) {
        close(c.fd);
        connections.erase(connections.begin() + static_cast<long>(i));
      }
    }
    if (waits[1].revents & POLLIN) Accept(listener_, &connections);
  }
  for (Connection& c : connections) close(c.fd);
}

}  // namespace vkbd
