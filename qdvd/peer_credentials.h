// Who is at the other end of a program's connection to the service, as the
// kernel vouches for it (SO_PEERCRED, SO_PEERGROUPS: what the peer was when
// it connected, which it cannot forge), and whether the service serves it:
// root, the service's own user, and members of the group qdv. Everyone
// else is another local user's program, which may not type on the till's
// keyboard or read its keys.
//
// Pure functions over the socket; any thread.
#ifndef QDV_QDVD_PEER_CREDENTIALS_H_
#define QDV_QDVD_PEER_CREDENTIALS_H_

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace qdvd {

inline constexpr char kProgramsGroup[] = "qdv";

struct Peer {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;  // supplementary
};

// Whom the service serves besides root.
struct Served {
  uid_t service_user = 0;
  std::optional<gid_t> group;  // the programs' group; none: no such group
};

// The service's own user, and the group qdv when the system has one.
Served ServedHere();

// The peer of the connected socket `fd`. False with `error` set when the
// kernel says nothing of it.
bool ReadPeer(int fd, Peer* peer, std::string* error);

bool IsServed(const Peer& peer, const Served& served);

}  // namespace qdvd

#endif  // QDV_QDVD_PEER_CREDENTIALS_H_
