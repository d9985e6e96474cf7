// qdv-vkbd's remote commands as a developer meets them beside other
// programs of the same user: one stopped with Ctrl-Z while it listens, one
// whose channel has all its connections taken, one that never answers, and
// a keyboard log longer than one reply may hold. The real qdv-vkbd runs as
// a process; the keyboard it drives is served by this test process's own
// control server (libqdvvkbd.so), and the other listeners are plain
// sockets of this test or of a stopped child.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/program_run.h"
#include "tests/unix_socket_client.h"
#include "vkbd/control_folder.h"
#include "vkbd/control_server.h"
#include "vkbd/virtual_keyboard.h"

namespace {

namespace fs = std::filesystem;
using qdv_test::Contains;
using qdv_test::RunResult;

const fs::path kVkbd = QDV_VKBD_PROGRAM;

// A socket bound and listened on at `path`; -1 on failure.
int Listen(const fs::path& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      chmod(path.c_str(), 0600) != 0 || listen(fd, 16) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

using qdv_test::ConnectTo;

// Reads from `fd` until `text` came or the connection ends.
bool ReadUntil(int fd, const std::string& text) {
  std::string got;
  char buffer[512];
  while (!Contains(got, text)) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    got.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

// The start of `list`'s row for `pid`: the pid in its column, then `text`.
std::string Row(pid_t pid, const std::string& text) {
  std::string row = std::to_string(pid);
  row.resize(std::max<size_t>(row.size(), 8), ' ');
  return "\n" + row + " " + text;
}

class VkbdRemoteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qdv-remote-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    ASSERT_EQ(mkdir(Runtime().c_str(), 0700), 0);
    std::string why;
    ASSERT_TRUE(vkbd::CheckControlFolder(Sockets().string(), true, &why)) << why;
  }
  void TearDown() override {
    server_.reset();
    if (stopped_ > 0) {
      kill(stopped_, SIGKILL);
      waitpid(stopped_, nullptr, 0);
    }
    fs::remove_all(folder_);
  }

  fs::path Runtime() const { return folder_ / "run"; }
  fs::path Sockets() const { return Runtime() / "qdv"; }
  fs::path SocketOf(pid_t pid) const {
    return vkbd::ControlSocketPath(Sockets().string(), pid);
  }

  // This process's keyboard, listening as a program's default keyboard does.
  void StartServer() {
    keyboard_ = std::make_shared<vkbd::VirtualKeyboard>(vkbd::VirtualKeyboardConfig{});
    std::string error;
    server_ = vkbd::ControlServer::Start(
        Sockets().string(),
        std::make_unique<vkbd::ControlCommands>(
            keyboard_, vkbd::ControlIdentity{getpid(), "tests", "none"}),
        &error);
    ASSERT_NE(server_, nullptr) << error;
  }

  // A child that listens on its socket and stops (Ctrl-Z): it never
  // accepts, so its queue of connections fills up.
  void StartStoppedListener() {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    stopped_ = fork();
    if (stopped_ == 0) {
      if (Listen(SocketOf(getpid())) >= 0) (void)!write(ready[1], "x", 1);
      raise(SIGSTOP);
      _exit(0);
    }
    close(ready[1]);
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
  }

  std::vector<std::string> Environment(const char* scale = "0.01") const {
    std::vector<std::string> env = {
        "XDG_RUNTIME_DIR=" + Runtime().string(), "HOME=" + folder_.string(),
        "QDV_CONFIG=" + (folder_ / "qdv.ini").string(), "PATH=/usr/bin:/bin",
        std::string("QDV_TIME_SCALE=") + scale};
    if (const char* asan = getenv("ASAN_OPTIONS"))
      env.push_back(std::string("ASAN_OPTIONS=") + asan);
    return env;
  }

  // qdv-vkbd with `args`; one that has not ended within 30 s is killed.
  RunResult Vkbd(const std::vector<std::string>& args) {
    return qdv_test::RunProgram(kVkbd, args, Environment(), folder_,
                                std::chrono::seconds(30));
  }

  fs::path folder_;
  std::shared_ptr<vkbd::VirtualKeyboard> keyboard_;
  std::unique_ptr<vkbd::ControlServer> server_;
  pid_t stopped_ = -1;
};

// Each command for the program named by --pid talks to that one only: a
// stopped program whose queue of connections is full holds none of them up.
TEST_F(VkbdRemoteTest, AStoppedProgramHoldsUpNoCommandForAnother) {
  StartServer();
  StartStoppedListener();
  const std::string mine = std::to_string(getpid());
  // More commands than the stopped program's queue holds.
  for (int i = 0; i < 24; ++i) {
    const RunResult r = Vkbd({"display", "--pid", mine});
    ASSERT_EQ(r.status, 0) << "command " << i << " (" << qdv_test::kHung
                           << ": hung): " << r.err;
  }
}

// `list` names every listening program, and says why it cannot say more
// about one: busy with all its connections, or not answering at all.
TEST_F(VkbdRemoteTest, ListNamesABusyOrSilentProgramWithWhy) {
  StartServer();
  StartStoppedListener();
  std::vector<int> taken;
  for (size_t i = 0; i < vkbd::ControlServer::kMaxConnections; ++i) {
    const int fd = ConnectTo(SocketOf(getpid()));
    ASSERT_GE(fd, 0);
    ASSERT_EQ(send(fd, "info\n", 5, MSG_NOSIGNAL), 5);
    ASSERT_TRUE(ReadUntil(fd, "\nok\n"));  // served: the connection is taken
    taken.push_back(fd);
  }
  RunResult r = Vkbd({"list"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, Row(getpid(), "(busy: too many connections; try again)\n")))
      << r.out;
  EXPECT_TRUE(Contains(r.out, Row(stopped_, "(not answering: "))) << r.out;

  for (int fd : taken) close(fd);
  r = Vkbd({"list"});
  EXPECT_TRUE(Contains(r.out, Row(getpid(), "tests "))) << r.out;
}

// A client waiting for a program that does not answer ends on Ctrl-C, as
// any program does; only `serve` keeps SIGINT for itself.
TEST_F(VkbdRemoteTest, CtrlCEndsAClientThatWaits) {
  constexpr pid_t kSilent = 999999;  // a listener that never answers
  const int listener = Listen(SocketOf(kSilent));
  ASSERT_GE(listener, 0);
  std::vector<std::string> args = {kVkbd.string(), "display", "--pid",
                                   std::to_string(kSilent)};
  // Real time: the client would wait its whole 10 s for a reply.
  std::vector<std::string> env = Environment("1");
  const pid_t client = fork();
  if (client == 0) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // Once its request is here, it waits for the reply. (Its look whether
  // anything listens comes first, as a connection closed at once.)
  int served = -1;
  for (int tries = 0; tries < 3 && served < 0; ++tries) {
    served = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(served, 0);
    if (!ReadUntil(served, "display\n")) {
      close(served);
      served = -1;
    }
  }
  ASSERT_GE(served, 0) << "the request never came";
  kill(client, SIGINT);
  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  ASSERT_EQ(waitpid(client, &status, 0), client);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT)
      << "it ended by itself, " << WEXITSTATUS(status) << ", after "
      << std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::steady_clock::now() - start).count()
      << " s";
  close(served);
  close(listener);
}

// 256 commands with the longest argument each are some 200 KB as a reply,
// three times what may wait for a reader: `log` shows them all, page by
// page, and `--clear` forgets what it showed.
TEST_F(VkbdRemoteTest, ALogLongerThanOneReplyIsShownWhole) {
  StartServer();
  // Barcode data (EF 28), its longest argument, its end (00).
  std::vector<uint8_t> command(2 + vkbd::kMaxDeviceArgument + 1, 0x07);
  command[0] = 0xEF;
  command[1] = 0x28;
  command.back() = 0x00;
  keyboard_->WithFirmware([&](vkbd::Firmware& firmware) {
    for (size_t i = 0; i < vkbd::kMaxRecordedCommands; ++i) firmware.Receive(command);
  });
  RunResult r = Vkbd({"log", "--clear"});
  ASSERT_EQ(r.status, 0) << r.err;
  size_t lines = 0;
  for (size_t at = r.out.find('\n'); at != std::string::npos;
       at = r.out.find('\n', at + 1))
    ++lines;
  EXPECT_EQ(lines, vkbd::kMaxRecordedCommands);
  EXPECT_EQ(r.out.rfind("EF 28 ... barcode input: data \"", 0), 0u) << r.out.substr(0, 200);
  size_t left = 1;
  keyboard_->WithFirmware(
      [&](vkbd::Firmware& firmware) { left = firmware.device_commands().size(); });
  EXPECT_EQ(left, 0u);
  r = Vkbd({"log"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
}

}  // namespace
