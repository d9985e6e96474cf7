#include "qdvd/peer_credentials.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace qdvd {
namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kQdv = 990;

struct Case {
  const char* who;
  Peer peer;
  bool served;
};

TEST(PeerCredentialsTest, RootTheServicesUserAndTheGroupAreServed) {
  const Served served{/*service_user=*/991, kQdv};
  const Case cases[] = {
      {"root", {100, 0, 0, {}}, true},
      {"the service's user", {100, 991, 991, {}}, true},
      {"qdv as the primary group", {100, 1000, kQdv, {}}, true},
      {"a member of qdv", {100, 1000, 1000, {27, kQdv, 100}}, true},
      {"another user", {100, 1000, 1000, {27, 100}}, false},
      {"nobody", {100, kNobody, kNobody, {}}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsServed(c.peer, served), c.served) << c.who;
  const Served without_group{991, std::nullopt};
  EXPECT_FALSE(IsServed({100, 1000, 1000, {kQdv}}, without_group));
  EXPECT_TRUE(IsServed({100, 0, 0, {}}, without_group));
}

// The kernel's word on a peer, over a real socket a child connects to.
class PeerOverSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qdvd-peer-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    chmod(folder_.c_str(), 0777);
    path_ = (folder_ / "s").string();
    listener_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address = Address();
    ASSERT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    chmod(path_.c_str(), 0666);
    ASSERT_EQ(listen(listener_, 4), 0);
  }
  void TearDown() override {
    close(listener_);
    std::filesystem::remove_all(folder_);
  }

  sockaddr_un Address() const {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    return address;
  }

  // A child that connects (as nobody when `as_nobody`) and waits until the
  // parent has read its peer; its pid.
  pid_t Connect(bool as_nobody) {
    const pid_t child = fork();
    if (child == 0) {
      if (as_nobody && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 ||
                        setuid(kNobody) != 0)) {
        _exit(9);
      }
      const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
      sockaddr_un address = Address();
      if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(8);
      char byte;
      _exit(read(fd, &byte, 1) >= 0 ? 0 : 7);
    }
    return child;
  }

  // Accepts the child's connection and reads its peer.
  Peer Accepted(pid_t child) {
    const int fd = accept(listener_, nullptr, nullptr);
    EXPECT_GE(fd, 0);
    Peer peer;
    std::string error;
    EXPECT_TRUE(ReadPeer(fd, &peer, &error)) << error;
    close(fd);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return peer;
  }

  std::filesystem::path folder_;
  std::string path_;
  int listener_ = -1;
};

TEST_F(PeerOverSocketTest, AProgramOfTheSameUserIsServedWithItsGroups) {
  const pid_t child = Connect(false);
  const Peer peer = Accepted(child);
  EXPECT_EQ(peer.pid, child);
  EXPECT_EQ(peer.uid, getuid());
  EXPECT_EQ(peer.gid, getgid());
  std::vector<gid_t> mine(static_cast<size_t>(getgroups(0, nullptr)));
  mine.resize(static_cast<size_t>(getgroups(static_cast<int>(mine.size()), mine.data())));
  for (gid_t g : mine) {
    EXPECT_NE(std::find(peer.groups.begin(), peer.groups.end(), g), peer.groups.end()) << g;
  }
  EXPECT_TRUE(IsServed(peer, ServedHere()));
}

TEST_F(PeerOverSocketTest, AProgramOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can connect as another user";
  const pid_t child = Connect(true);
  const Peer peer = Accepted(child);
  EXPECT_EQ(peer.pid, child);
  EXPECT_EQ(peer.uid, kNobody);
  EXPECT_TRUE(peer.groups.empty() ||
              (peer.groups.size() == 1 && peer.groups[0] == kNobody));
  EXPECT_FALSE(IsServed(peer, ServedHere()));
}

}  // namespace
}  // namespace qdvd
