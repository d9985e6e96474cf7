#include "qdvd/peer_credentials.h"

#include <errno.h>
#include <grp.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace qdvd {
namespace {

// A peer in more groups than this is refused rather than read without end.
constexpr size_t kMostGroups = 65536;

// SO_PEERGROUPS into `groups`; false when the kernel cannot say.
bool ReadGroups(int fd, std::vector<gid_t>* groups) {
  groups->assign(64, 0);
  while (true) {
    socklen_t size = static_cast<socklen_t>(groups->size() * sizeof(gid_t));
    if (getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups->data(), &size) == 0) {
      groups->resize(size / sizeof(gid_t));
      return true;
    }
    const size_t wanted = size / sizeof(gid_t);
    if (errno != ERANGE || wanted <= groups->size() || wanted > kMostGroups) {
      groups->clear();
      return false;
    }
    groups->assign(wanted, 0);
  }
}

}  // namespace

Served ServedHere() {
  Served served;
  served.service_user = getuid();
  if (const group* programs = getgrnam(kProgramsGroup)) served.group = programs->gr_gid;
  return served;
}

bool ReadPeer(int fd, Peer* peer, std::string* error) {
  ucred cred{};
  socklen_t size = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof cred) {
    *error = std::string("cannot read the peer's credentials: ") + strerror(errno);
    return false;
  }
  peer->pid = cred.pid;
  peer->uid = cred.uid;
  peer->gid = cred.gid;
  // A kernel before 4.13 has no SO_PEERGROUPS: the primary group then.
  ReadGroups(fd, &peer->groups);
  return true;
}

bool IsServed(const Peer& peer, const Served& served) {
  if (peer.uid == 0 || peer.uid == served.service_user) return true;
  if (!served.group) return false;
  return peer.gid == *served.group ||
         std::find(peer.groups.begin(), peer.groups.end(), *served.group) !=
             peer.groups.end();
}

}  // namespace qdvd
