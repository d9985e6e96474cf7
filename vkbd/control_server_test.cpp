#include "vkbd/control_server.h"

#include <dlfcn.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

#include "vkbd/control_client.h"
#include "vkbd/control_folder.h"

// What runs right after the next bind() of the program, when set: the moment
// another user would pick to swap a folder for a link. This program's bind
// stands in front of the C library's for every library it loads.
std::function<void()> g_after_bind;

extern "C" __attribute__((visibility("default"))) int bind(
    int fd, const sockaddr* address, socklen_t size) {
  using Bind = int (*)(int, const sockaddr*, socklen_t);
  static const Bind real = reinterpret_cast<Bind>(dlsym(RTLD_NEXT, "bind"));
  const int result = real(fd, address, size);
  // Once: taken out before it runs.
  const std::function<void()> hook = std::exchange(g_after_bind, nullptr);
  if (hook) hook();
  return result;
}

namespace vkbd {
namespace {

namespace fs = std::filesystem;

// A socket file at `path` nobody listens on: what a process that was
// killed leaves behind.
void MakeStaleSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  close(fd);
}

class ControlServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qdv-control-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    server_.reset();
    fs::remove_all(folder_);
  }

  void Start() {
    std::string error;
    auto keyboard = std::make_shared<VirtualKeyboard>(VirtualKeyboardConfig{});
    server_ = ControlServer::Start(
        folder_,
        std::make_unique<ControlCommands>(
            keyboard, ControlIdentity{getpid(), "tests", "state"}),
        &error);
    ASSERT_NE(server_, nullptr) << error;
  }

  // Sends `text`, ends the sending side and reads everything the server
  // writes until it closes.
  std::string Converse(const std::string& text) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, server_->path().c_str(),
                 sizeof(address.sun_path) - 1);
    EXPECT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&address),
                      sizeof address),
              0);
    EXPECT_EQ(send(fd, text.data(), text.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(text.size()));
    shutdown(fd, SHUT_WR);
    std::string received;
    char buffer[4096];
    ssize_t n;
    while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) received.append(buffer, n);
    close(fd);
    return received;
  }

  std::string folder_;
  std::unique_ptr<ControlServer> server_;
};

TEST_F(ControlServerTest, TheSocketIsTheUsersAloneAndGoesAwayWithTheServer) {
  // A stale socket of an earlier process with this pid is replaced.
  MakeStaleSocket(ControlSocketPath(folder_, getpid()));
  Start();
  EXPECT_EQ(server_->path(), ControlSocketPath(folder_, getpid()));
  struct stat info;
  ASSERT_EQ(lstat(server_->path().c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  const std::string path = server_->path();
  server_.reset();
  EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
  // Only the socket was in the folder: no temporary name is left behind.
  EXPECT_TRUE(fs::is_empty(folder_));
}

TEST_F(ControlServerTest, ARequestGetsItsReplyOnTheSameConnection) {
  Start();
  ControlConnection connection;
  std::string why;
  ASSERT_TRUE(connection.Open(server_->path(), &why)) << why;
  control::Reply reply;
  ASSERT_TRUE(connection.Exchange(control::Line{"info", {}}, &reply, &why)) << why;
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.Find("program")->fields[0], "tests");
  ASSERT_TRUE(connection.Exchange(control::Line{"nothing", {}}, &reply, &why));
  EXPECT_FALSE(reply.ok);
}

// An over-long line is answered once and skipped through its end; the
// lines after it are served; a last line without "\n" counts.
TEST_F(ControlServerTest, OverlongLinesAreSkippedAndTheRestServed) {
  Start();
  const std::string received =
      Converse(std::string(3000, 'x') + "\n" + "log\r\n" + "scan");
  EXPECT_EQ(received,
            "error line longer than 1024 bytes; skipped through its end\n"
            "next 0\n"
            "ok\n"
            "error scan takes one field: the barcode's text\n");
}

TEST_F(ControlServerTest, StaleSocketsAreRemovedAndOtherFilesLeftAlone) {
  Start();
  MakeStaleSocket(folder_ + "/vkbd-999999.sock");
  std::ofstream(folder_ + "/vkbd-7.sock") << "not a socket";
  std::ofstream(folder_ + "/vkbd-abc.sock") << "not a pid";

  std::vector<pid_t> removed;
  const std::vector<KeyboardProcess> found =
      FindKeyboardProcesses(folder_, &removed);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].pid, getpid());
  EXPECT_EQ(removed, std::vector<pid_t>{999999});
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder_ + "/vkbd-999999.sock")));
  EXPECT_TRUE(fs::exists(folder_ + "/vkbd-7.sock"));
}

TEST_F(ControlServerTest, OnlyAFolderOfTheUsersOwnIsUsed) {
  std::string why;
  const std::string made = folder_ + "/made";
  EXPECT_FALSE(CheckControlFolder(made, false, &why));
  EXPECT_EQ(errno, ENOENT);
  ASSERT_TRUE(CheckControlFolder(made, true, &why)) << why;
  EXPECT_EQ(fs::status(made).permissions(), fs::perms::owner_all);

  const std::string open = folder_ + "/open";
  ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
  ASSERT_EQ(chmod(open.c_str(), 0755), 0);
  EXPECT_FALSE(CheckControlFolder(open, true, &why));
  EXPECT_EQ(errno, EACCES);
  EXPECT_NE(why.find("mode is 0755"), std::string::npos) << why;

  const std::string link = folder_ + "/link";
  fs::create_directory_symlink(made, link);
  EXPECT_FALSE(CheckControlFolder(link, true, &why));
  EXPECT_NE(why.find("symbolic link"), std::string::npos) << why;
  EXPECT_FALSE(FindKeyboardProcesses(open, nullptr).size() > 0);
}

// Where the runtime folder's parent lets another user rename its entries,
// they swap the control folder for a link to a folder of theirs right after
// the bind, holding a link named as the socket's temporary name: a step
// made by name after that (the mode, the rename) would reach their target.
TEST_F(ControlServerTest, AFolderSwappedAfterTheBindTurnsNoStepElsewhere) {
  const std::string folder = folder_ + "/qdv";
  const std::string theirs = folder_ + "/theirs";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(theirs.c_str(), 0755), 0);
  const std::string victim = folder_ + "/victim";
  std::ofstream(victim) << "victim";
  ASSERT_EQ(chmod(victim.c_str(), 0644), 0);
  const std::string temporary = ".vkbd-" + std::to_string(getpid()) + ".sock.new";
  fs::create_symlink(victim, theirs + "/" + temporary);
  g_after_bind = [&] {
    fs::rename(folder, folder_ + "/moved");
    fs::create_directory_symlink(theirs, folder);
  };
  std::string error;
  auto keyboard = std::make_shared<VirtualKeyboard>(VirtualKeyboardConfig{});
  server_ = ControlServer::Start(
      folder,
      std::make_unique<ControlCommands>(
          keyboard, ControlIdentity{getpid(), "tests", "state"}),
      &error);
  g_after_bind = nullptr;
  EXPECT_EQ(fs::status(victim).permissions(), fs::perms(0644));
  EXPECT_TRUE(fs::is_symlink(theirs + "/" + temporary));
  EXPECT_FALSE(fs::exists(fs::symlink_status(
      theirs + "/vkbd-" + std::to_string(getpid()) + ".sock")));
  // The socket stayed in the folder that was checked.
  if (server_) {
    struct stat info;
    const std::string kept =
        folder_ + "/moved/vkbd-" + std::to_string(getpid()) + ".sock";
    ASSERT_EQ(lstat(kept.c_str(), &info), 0) << error;
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
}

// The runtime folder holding the control folder must be one nobody else
// may rename entries of: the user's own, 0700, or root's sticky /tmp.
TEST_F(ControlServerTest, ARuntimeFolderOthersMayChangeIsRefused) {
  std::string why;
  const std::string runtime = folder_ + "/run";
  ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
  EXPECT_TRUE(CheckControlFolder(runtime + "/qdv", true, &why)) << why;

  ASSERT_EQ(chmod(runtime.c_str(), 0755), 0);
  EXPECT_FALSE(CheckControlFolder(runtime + "/qdv", true, &why));
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(why, "its parent " + runtime +
                     " is not a folder of this user closed to others (0700; "
                     "uid " + std::to_string(geteuid()) +
                     ", mode 0755): set XDG_RUNTIME_DIR to the user's own "
                     "runtime folder");
  ASSERT_EQ(chmod(runtime.c_str(), 0700), 0);

  const std::string link = folder_ + "/run-link";
  fs::create_directory_symlink(runtime, link);
  EXPECT_FALSE(CheckControlFolder(link + "/qdv", true, &why));
  EXPECT_NE(why.find("(0700; a symbolic link)"), std::string::npos) << why;

  if (geteuid() == 0) {
    ASSERT_EQ(chown(runtime.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(CheckControlFolder(runtime + "/qdv", true, &why));
    EXPECT_NE(why.find("uid 65534"), std::string::npos) << why;
  }
  // /tmp: root's, sticky.
  EXPECT_TRUE(CheckControlFolder(folder_, false, &why)) << why;
}

TEST(ControlFolderTest, SocketNamesCarryThePid) {
  EXPECT_EQ(PidOfSocketName("vkbd-4711.sock"), 4711);
  EXPECT_EQ(ControlSocketPath("/run/user/1000/qdv", 12),
            "/run/user/1000/qdv/vkbd-12.sock");
  for (const char* name : {"vkbd-.sock", "vkbd-0.sock", "vkbd-012.sock",
                           "vkbd-12.sock.new", ".vkbd-12.sock.new", "vkbd-1x.sock"})
    EXPECT_FALSE(PidOfSocketName(name).has_value()) << name;
}

}  // namespace
}  // namespace vkbd
