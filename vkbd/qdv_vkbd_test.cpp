// qdv-vkbd as a user runs it: `serve --pty --link` in a process of its own,
// a host talking to it through a COM port mapped to the link, then `show`
// in another process reading back what the server kept.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/scoped_test_config.h"
#include "platform/serial.h"
#include "vkbd/block_format.h"
#include "vkbd/keyboard_memory.h"

extern char** environ;

namespace vkbd {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A child process with its stdout on a pipe.
struct Child {
  pid_t pid = -1;
  int out = -1;
};

Child Spawn(const std::vector<std::string>& args) {
  Child child;
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return child;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  std::vector<char*> argv;
  std::vector<std::string> copies = args;
  copies.insert(copies.begin(), QDV_VKBD_PROGRAM);
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(),
                  environ) != 0)
    child.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  child.out = pipe_fds[0];
  return child;
}

// Reads `fd` up to end of file, or up to the first line feed when
// `one_line`. Only a broken program makes it wait the 10 s.
std::string ReadOutput(int fd, bool one_line) {
  std::string text;
  while (!one_line || text.find('\n') == std::string::npos) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 10000) != 1) break;
    char c;
    if (read(fd, &c, 1) != 1) break;
    text += c;
  }
  return text;
}

int Wait(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class QdvVkbdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (fs::temp_directory_path() / "qdv-vkbd-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    if (server_.pid > 0) {
      kill(server_.pid, SIGKILL);
      Wait(server_.pid);
    }
    if (server_.out >= 0) close(server_.out);
    fs::remove_all(dir_);
  }

  std::string Path(const char* name) const { return (dir_ / name).string(); }

  void Configure(const std::string& vkbd_lines) {
    ini_ = std::make_unique<platform::ScopedTestConfig>(
        "[vkbd]\nstate=" + Path("vkbd.state") + "\n" + vkbd_lines +
        "\n[ports]\nCOM1=" + Path("line") + "\n");
  }

  void StartServer() {
    server_ = Spawn({"serve", "--pty", "--link", Path("line")});
    ASSERT_GT(server_.pid, 0);
    slave_path_ = ReadOutput(server_.out, true);
    ASSERT_EQ(slave_path_.rfind("/dev/pts/", 0), 0u) << slave_path_;
    slave_path_.pop_back();
    ASSERT_EQ(fs::read_symlink(Path("line")).string(), slave_path_);
  }

  int StopServer() {
    kill(server_.pid, SIGTERM);
    int status = Wait(server_.pid);
    server_.pid = -1;
    return status;
  }

  void OpenHost(uint32_t baud) {
    std::string error;
    host_ = platform::SerialPort::Open("COM1", &error);
    ASSERT_TRUE(host_.ok()) << error;
    platform::LineSettings line;
    line.baud_rate = baud;
    ASSERT_TRUE(host_.SetLineSettings(line));
    ASSERT_TRUE(host_.SetTimeouts({0, 0, 10000, 0, 10000}));
  }

  Bytes Exchange(const Bytes& sent, size_t reply_length) {
    EXPECT_TRUE(host_.Write(sent.data(), sent.size()));
    Bytes got(reply_length);
    size_t n = 0;
    EXPECT_TRUE(host_.Read(got.data(), got.size(), &n));
    got.resize(n);
    return got;
  }

  // Runs qdv-vkbd to its end; its exit status, its stdout in *out.
  int Run(const std::vector<std::string>& args, std::string* out) {
    Child child = Spawn(args);
    if (child.pid <= 0) return -1;
    *out = ReadOutput(child.out, false);
    close(child.out);
    return Wait(child.pid);
  }

  fs::path dir_;
  std::unique_ptr<platform::ScopedTestConfig> ini_;
  Child server_;
  std::string slave_path_;
  platform::SerialPort host_;
};

TEST_F(QdvVkbdTest, ServesTheSerialKeyboardAndKeepsItsState) {
  Configure("serial_line=4800,N,8\nfirmware_id=0x0401\nmode=classic");
  StartServer();
  OpenHost(4800);
  EXPECT_EQ(Exchange({0xEE}, 1), Bytes{0xEE});
  EXPECT_EQ(Exchange({0xEF, 0x00}, 3), (Bytes{0xFA, 0xFA, 0x30}));
  // Text on the customer display: one answer per byte.
  EXPECT_EQ(Exchange({0xEC, 'H', 'I', 0x00}, 4), Bytes(4, 0xFA));
  // A classic block setting the language byte to UK.
  Bytes block(14);
  ASSERT_EQ(EncodeClassicBlock(kKeytableStart, Bytes{0x30}, block), 14u);
  EXPECT_EQ(Exchange(block, 14), Bytes(14, 0xFA));
  host_.Close();
  EXPECT_EQ(StopServer(), 0);
  EXPECT_FALSE(fs::is_symlink(Path("line"))) << "the link outlived the server";

  std::string shown;
  ASSERT_EQ(Run({"show"}, &shown), 0);
  EXPECT_NE(shown.find("firmware ID: 0401\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("mode: classic\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("keytable length: 317\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("language: 3 (UK)\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("display row 1: \"HI\"\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("track 1: automatic input\n"), std::string::npos)
      << shown;

  // A power-on reset clears the display and keeps the memory.
  std::string ignored;
  ASSERT_EQ(Run({"reset"}, &ignored), 0);
  ASSERT_EQ(Run({"show"}, &shown), 0);
  EXPECT_NE(shown.find("display row 1: \"\"\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("language: 3 (UK)\n"), std::string::npos) << shown;

  // The factory keytable comes back; the firmware ID stays.
  ASSERT_EQ(Run({"reset", "--factory"}, &ignored), 0);
  ASSERT_EQ(Run({"show"}, &shown), 0);
  EXPECT_NE(shown.find("language: 0 (US)\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("firmware ID: 0401\n"), std::string::npos) << shown;
}

// A served keyboard is driven from outside as a program's keyboard is:
// `qdv-vkbd list` shows it, its display is read through its control
// channel, and a scan handed to it is typed on its line.
TEST_F(QdvVkbdTest, AServedKeyboardHasAControlChannel) {
  const std::string runtime = Path("run");
  ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
  const char* old_runtime = getenv("XDG_RUNTIME_DIR");
  const std::string kept = old_runtime ? old_runtime : "";
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  Configure("");
  server_ = Spawn({"serve", "--pty", "--attachment", "ps2", "--link", Path("line")});
  ASSERT_GT(server_.pid, 0);
  ASSERT_FALSE(ReadOutput(server_.out, true).empty());
  const int line = open(Path("line").c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(line, 0);
  termios raw;
  ASSERT_EQ(tcgetattr(line, &raw), 0);
  cfmakeraw(&raw);
  ASSERT_EQ(tcsetattr(line, TCSANOW, &raw), 0);
  auto exchange = [&](const Bytes& sent, size_t count) {
    EXPECT_EQ(write(line, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
    Bytes got;
    while (got.size() < count) {
      pollfd ready = {line, POLLIN, 0};
      if (poll(&ready, 1, 10000) != 1) break;
      uint8_t byte;
      if (read(line, &byte, 1) != 1) break;
      got.push_back(byte);
    }
    return got;
  };
  const std::string pid = std::to_string(server_.pid);

  std::string out;
  EXPECT_EQ(Run({"list"}, &out), 0);
  EXPECT_NE(out.find(pid), std::string::npos) << out;
  EXPECT_EQ(exchange({0xEC, 'H', 'I', 0x00}, 4), Bytes(4, 0xFA));
  EXPECT_EQ(Run({"display", "--pid", pid}, &out), 0);
  EXPECT_EQ(out.rfind("HI\n", 0), 0u) << out;
  EXPECT_EQ(Run({"scan", "--pid", pid, "123"}, &out), 0) << out;
  // The barcode's frame key 65 around the digits, makes and breaks.
  EXPECT_EQ(exchange({}, 10),
            (Bytes{0x65, 0xE5, 0x02, 0x82, 0x03, 0x83, 0x04, 0x84, 0x65, 0xE5}));

  close(line);
  EXPECT_EQ(StopServer(), 0);
  if (old_runtime) {
    setenv("XDG_RUNTIME_DIR", kept.c_str(), 1);
  } else {
    unsetenv("XDG_RUNTIME_DIR");
  }
}

// The server and `reset` share one keyboard: a reset run while the server
// is up changes the memory the server reads back on its line.
TEST_F(QdvVkbdTest, ResetReachesTheRunningServer) {
  Configure("");
  StartServer();
  OpenHost(9600);
  Bytes block(14);
  ASSERT_EQ(EncodeClassicBlock(kKeytableStart, Bytes{0x30}, block), 14u);
  EXPECT_EQ(Exchange(block, 14), Bytes(14, 0xFA));
  Bytes read = {0xEF, 0x0E};
  for (uint8_t ch : EncodeHexHeader(kKeytableStart, 1)) read.push_back(ch);
  // Ten answers, then the byte and its check as hex digits.
  Bytes answer(10, 0xFA);
  for (char ch : std::string("3003")) answer.push_back(static_cast<uint8_t>(ch));
  EXPECT_EQ(Exchange(read, 14), answer);

  std::string ignored;
  ASSERT_EQ(Run({"reset", "--factory"}, &ignored), 0);
  answer.resize(10);
  for (char ch : std::string("0000")) answer.push_back(static_cast<uint8_t>(ch));
  EXPECT_EQ(Exchange(read, 14), answer);
  host_.Close();
  EXPECT_EQ(StopServer(), 0);
}

TEST_F(QdvVkbdTest, BadArgumentsExitWithUsageStatus) {
  Configure("");
  std::string out;
  EXPECT_EQ(Run({}, &out), 2);
  EXPECT_EQ(Run({"serve"}, &out), 2);  // --pty is the only line it knows
  EXPECT_EQ(Run({"frobnicate"}, &out), 2);
  EXPECT_EQ(Run({"--help"}, &out), 0);
}

}  // namespace
}  // namespace vkbd
