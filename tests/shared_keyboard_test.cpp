// One keyboard per state file, end to end: `qdv-vkbd serve --pty` runs for
// the whole test as a program of its own, while `qdv` runs come and go on
// the PS/2 path (each plugging the keyboard of the same state file into its
// own process) and on the serial line the server answers. Whatever one of
// them downloads, the others read at once, and no process brings an older
// keytable back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "qdvc32/test_util.h"
#include "tests/program_run.h"
#include "vkbd/state_file.h"

namespace {

using qdv_test::Contains;

namespace fs = std::filesystem;
using namespace std::string_literals;
using qdv_test::RunResult;
using qdvc32::testing::ReadFile;
using qdvc32::testing::ScratchFolder;
using qdvc32::testing::WriteFile;

const fs::path kQdv = QDV_PROGRAM;
const fs::path kQdvVkbd = QDV_VKBD_PROGRAM;
const fs::path kGolden = QDV_EXAMPLES_DIR "/golden";

class SharedKeyboardTest : public ::testing::Test {
 protected:
  SharedKeyboardTest() {
    // Windows 2000/XP: "AT" is the filter driver path; COM1 is the line the
    // server holds.
    WriteFile(Path("qdv.ini"),
              "[hardware]\nbackend=virtual\n"
              "[system]\nplatform=NT\nmajor=5\n"
              "[vkbd]\nstate=" + Path("vkbd.state").string() + "\n"
              "[ports]\nCOM1=" + Path("line").string() + "\n");
    fs::copy_file(kGolden / "pos_vb22.qdv", Path("keys.qdv"));
  }
  ~SharedKeyboardTest() override {
    if (server_ > 0) {
      kill(server_, SIGKILL);
      waitpid(server_, nullptr, 0);
    }
    if (server_out_ >= 0) close(server_out_);
  }

  fs::path Path(const std::string& name) const { return scratch_ / name; }

  // `scale`: the platform clock's; the serial line's time-outs run in real
  // time, so a busy machine cannot make the server seem silent.
  std::vector<std::string> Environment(const char* scale = "0.01") const {
    return {"QDV_CONFIG=" + Path("qdv.ini").string(),
            std::string("QDV_TIME_SCALE=") + scale,
            "TMPDIR=" + scratch_.path().string(), "PATH=/usr/bin:/bin",
            "HOME=" + scratch_.path().string(), "ASAN_OPTIONS=detect_leaks=1"};
  }

  RunResult Qdv(const std::vector<std::string>& args, const char* scale = "0.01") {
    return qdv_test::RunProgram(kQdv, args, Environment(scale), scratch_.path());
  }

  // Starts `qdv-vkbd serve --pty --link line` and waits for its terminal.
  void StartServer() {
    int pipe_fds[2];
    ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    std::vector<std::string> args = {kQdvVkbd.string(), "serve", "--pty",
                                     "--link", Path("line").string()};
    std::vector<std::string> env = Environment();
    std::vector<char*> argv;
    std::vector<char*> envp;
    for (std::string& a : args) argv.push_back(a.data());
    for (std::string& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    const int spawned = posix_spawn(&server_, argv[0], &actions, nullptr,
                                    argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    server_out_ = pipe_fds[0];
    ASSERT_EQ(spawned, 0);
    std::string line;
    while (line.find('\n') == std::string::npos) {
      pollfd p = {server_out_, POLLIN, 0};
      if (poll(&p, 1, 20000) != 1) break;  // only a broken server waits this
      char c;
      if (read(server_out_, &c, 1) != 1) break;
      line += c;
    }
    ASSERT_EQ(line.rfind("/dev/pts/", 0), 0u) << line;
  }

  int StopServer() {
    kill(server_, SIGTERM);
    int status = 0;
    waitpid(server_, &status, 0);
    server_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Writes `bytes` on the served line as a host would and reads as many
  // answers back (waiting up to 10 s for each: only a broken server does).
  std::string Exchange(const std::string& bytes) {
    const int fd = open(Path("line").c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return "cannot open the line";
    termios t;
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    std::string answers;
    if (write(fd, bytes.data(), bytes.size()) ==
        static_cast<ssize_t>(bytes.size())) {
      while (answers.size() < bytes.size()) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 10000) != 1) break;
        char c;
        if (read(fd, &c, 1) != 1) break;
        answers += c;
      }
    }
    close(fd);
    return answers;
  }

  std::string ChecksumLine(const std::string& image) const {
    char line[32];
    std::snprintf(line, sizeof line, "Checksum: %04Xh\n",
                  qdv_test::KeytableChecksum(image));
    return line;
  }

  ScratchFolder scratch_;
  pid_t server_ = -1;
  int server_out_ = -1;
};

// The reproduction: a server started before a download over AT answers on
// its line with the keytable that download put in, not the factory one. (On
// the serial line info waits out the line's own reply time-outs, in real
// time: some 30 seconds.)
TEST_F(SharedKeyboardTest, TheServedLineShowsWhatAnotherProcessDownloaded) {
  StartServer();
  const std::string image = ReadFile(Path("keys.qdv"));

  RunResult r = Qdv({"download", "keys.qdv"});
  ASSERT_EQ(0, r.status) << r.out << r.err;

  r = Qdv({"info", "--interface", "COM1"}, "1");
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, ChecksumLine(image))) << r.out;
  EXPECT_TRUE(Contains(r.out, "Length: " + std::to_string(image.size()) + " Byte\n"))
      << r.out;

  r = Qdv({"upload", "back.qdv", "--interface", "COM1"}, "1");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  const std::string back = ReadFile(Path("back.qdv"));
  EXPECT_EQ(image.size(), back.size());
  EXPECT_TRUE(image == back) << "the served line uploads another keytable";
  EXPECT_EQ(0, StopServer());
}

// The server changes the keyboard after the download (text on its customer
// display): the keytable another process downloaded stays, in the file and
// for the next process.
TEST_F(SharedKeyboardTest, NoProcessBringsAnOlderKeytableBack) {
  StartServer();
  const std::string image = ReadFile(Path("keys.qdv"));
  RunResult r = Qdv({"download", "keys.qdv"});
  ASSERT_EQ(0, r.status) << r.out << r.err;

  // EC 'H' 'I' 00 on the served line: the server's picture changes.
  EXPECT_EQ(std::string(4, '\xFA'), Exchange("\xEC" "HI" "\x00"s));

  r = Qdv({"info"});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, ChecksumLine(image))) << r.out;
  EXPECT_EQ(0, StopServer());

  vkbd::KeyboardState kept;
  ASSERT_EQ(vkbd::StateLoad::kLoaded,
            vkbd::LoadState(Path("vkbd.state").string(), &kept));
  for (size_t a = 4; a < image.size(); ++a)
    ASSERT_EQ(static_cast<uint8_t>(image[a]), kept.memory[a]) << "address " << a;
  EXPECT_EQ('H', kept.picture.display_rows[0][0]);
}

}  // namespace
