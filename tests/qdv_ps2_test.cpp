// qdv on a till's PS/2 keyboard, end to end through stand-ins that speak
// the real formats: `qdv-vkbd serve --pty --attachment ps2` is the keyboard
// behind a port handed to serio_raw (raw PS/2 bytes both ways, its typing
// as scancodes), and a port folder made like sysfs's holds the "drvctl"
// file, here a named pipe whose every write the test records. Each qdv
// process runs under the native back end on the filter driver's path, the
// path of the NT family.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qdvc32/test_util.h"
#include "tests/as_nobody.h"
#include "tests/program_run.h"
#include "tests/qdvi32_channel_process.h"
#include "vkbd/state_file.h"

namespace {

using qdv_test::Contains;

namespace fs = std::filesystem;
using qdv_test::ChildProcess;
using qdv_test::RunResult;
using qdvc32::testing::ReadFile;
using qdvc32::testing::ScratchFolder;
using qdvc32::testing::WriteFile;
using Writes = std::vector<std::string>;

const fs::path kQdv = QDV_PROGRAM;
const fs::path kVkbd = QDV_VKBD_PROGRAM;

// The libraries' waits at their real length: every reply here crosses from
// another process over a pseudo-terminal, and on a loaded machine a wait
// cut to a quarter ran out before the reply came. Uploads that are to be
// quick end their settle early (--settle), which only a stray code would
// need.
constexpr char kTimeScale[] = "QDV_TIME_SCALE=1";

// The port's "drvctl" as a named pipe: every text written to it, one entry
// per open-write-close, in order.
class DrvctlRecorder {
 public:
  explicit DrvctlRecorder(fs::path path) : path_(std::move(path)) {
    if (mkfifo(path_.c_str(), 0666) != 0) return;
    thread_ = std::thread([this] { Record(); });
  }
  ~DrvctlRecorder() {
    stopping_ = true;
    // Pairs with the recorder's open; it reads nothing and ends.
    const int fd = open(path_.c_str(), O_WRONLY);
    if (fd >= 0) close(fd);
    if (thread_.joinable()) thread_.join();
  }

  Writes Taken() {
    std::lock_guard<std::mutex> lock(mutex_);
    return writes_;
  }

  // Waits (real time, wide) until `count` writes came.
  bool WaitFor(size_t count) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Taken().size() < count) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

 private:
  void Record() {
    while (!stopping_) {
      const int fd = open(path_.c_str(), O_RDONLY);
      if (fd < 0) return;
      std::string text;
      char buffer[64];
      ssize_t n;
      while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, n);
      close(fd);
      if (!text.empty()) {
        std::lock_guard<std::mutex> lock(mutex_);
        writes_.push_back(text);
      }
    }
  }

  fs::path path_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  Writes writes_;
  std::thread thread_;
};

class QdvPs2Test : public ::testing::Test {
 protected:
  QdvPs2Test() {
    fs::create_directories(Port());
    fs::create_directories(scratch_ / "drivers" / "serio_raw");
    fs::create_symlink("../../drivers/atkbd", Port() / "driver");
    Configure("");
  }
  ~QdvPs2Test() override {
    if (server_running_) {
      server_.Signal(SIGTERM);
      server_.Wait();
    }
  }

  fs::path Port() const { return scratch_ / "devices" / "serio0"; }
  fs::path Path(const std::string& name) const { return scratch_ / name; }
  fs::path Keyboard() const { return Path("serio_raw0"); }

  // The till's qdv.ini: native hardware, Windows 2000 (the filter driver's
  // path), the PS/2 port and its raw device, the keyboard's state file.
  void Configure(const std::string& ps2) {
    WriteFile(Path("qdv.ini"),
              "[hardware]\nbackend=native\n[system]\nplatform=NT\nmajor=5\n"
              "[ps2]\nport=" + Port().string() + "\ndevice=" + Keyboard().string() +
                  "\n" + ps2 + "[vkbd]\nstate=" + Path("vkbd.state").string() + "\n");
  }

  std::vector<std::string> Environment() const {
    return {"QDV_CONFIG=" + Path("qdv.ini").string(), kTimeScale,
            "TMPDIR=" + scratch_.path().string(), "PATH=/usr/bin:/bin",
            "HOME=" + scratch_.path().string(), "ASAN_OPTIONS=detect_leaks=1"};
  }

  // The keyboard behind the port, until the test ends.
  void Serve(const std::vector<std::string>& options = {}) {
    std::vector<std::string> args = {kVkbd.string(), "serve", "--pty", "--attachment",
                                     "ps2", "--link", Keyboard().string()};
    args.insert(args.end(), options.begin(), options.end());
    ASSERT_TRUE(server_.Start(args, {"QDV_CONFIG=" + Path("qdv.ini").string()},
                              {"QDV_CONFIG"}));
    server_running_ = true;
    const std::string terminal = server_.Read(/*one_line=*/true);
    ASSERT_EQ(terminal.rfind("/dev/pts/", 0), 0u) << terminal;
  }

  RunResult Run(const std::vector<std::string>& args) {
    return qdv_test::RunProgram(kQdv, args, Environment(), scratch_.path());
  }

  // A keytable of the least valid length, its checksum the keyboard's.
  std::string SmallKeytable() {
    std::string image(302, '\0');
    image.replace(0, 4, "Zarn");
    image[4] = 0x02;  // language GR
    image[6] = 0x01;  // length 302
    image[7] = 0x2E;
    for (size_t i = 8; i < image.size(); ++i) image[i] = static_cast<char>(i * 7);
    WriteFile(Path("small.qdv"), image);
    return image;
  }

  ScratchFolder scratch_;
  ChildProcess server_;
  bool server_running_ = false;
};

// Download, upload, info and the check, each switching the port to
// serio_raw for its length and back to the keyboard driver at its end.
TEST_F(QdvPs2Test, TransfersInfoAndCheckRunOverThePort) {
  DrvctlRecorder drvctl(Port() / "drvctl");
  Serve();
  const std::string image = SmallKeytable();

  RunResult r = Run({"download", "small.qdv"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "small.qdv: 302 bytes sent and checksum ")) << r.out;
  EXPECT_TRUE(Contains(r.out, " verified\n")) << r.out;
  ASSERT_TRUE(drvctl.WaitFor(2));
  EXPECT_EQ(drvctl.Taken(), (Writes{"serio_raw", "atkbd"}));

  r = Run({"upload", "--settle", "20", "back.qdv"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ(image, ReadFile(Path("back.qdv")));

  r = Run({"info"});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "Length: 302 Byte\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "Version String: QDV VKBD V1.00\n")) << r.out;

  r = Run({"check"});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "a keyboard answered")) << r.out;

  ASSERT_TRUE(drvctl.WaitFor(8));
  EXPECT_EQ(drvctl.Taken(), (Writes{"serio_raw", "atkbd", "serio_raw", "atkbd", "serio_raw",
                                    "atkbd", "serio_raw", "atkbd"}));
}

#ifdef QDV_KDL_PROGRAM
// The window program takes the port the same way: its automatic run
// downloads over the PS/2 port, which is the keyboard driver's again at
// its end; qdv reads the keytable back.
TEST_F(QdvPs2Test, TheWindowProgramDownloadsOverThePort) {
  DrvctlRecorder drvctl(Port() / "drvctl");
  Serve();
  const std::string image = SmallKeytable();
  WriteFile(Path("kdl.ini"), "[KDL]\nAutoload=1\nFile=small.qdv\nInterface=AT\n");
  fs::create_directories(Path("run"));
  chmod(Path("run").c_str(), 0700);
  std::vector<std::string> env = Environment();
  env.push_back("QT_QPA_PLATFORM=offscreen");
  env.push_back("XDG_RUNTIME_DIR=" + Path("run").string());
  // A failed run stays open, as it does on a screen: the time limit ends it.
  const RunResult kdl = qdv_test::RunProgram("/usr/bin/timeout", {"120", QDV_KDL_PROGRAM}, env,
                                             scratch_.path());
  ASSERT_EQ(0, kdl.status) << kdl.out << kdl.err;
  ASSERT_TRUE(drvctl.WaitFor(2));
  EXPECT_EQ(drvctl.Taken(), (Writes{"serio_raw", "atkbd"}));

  const RunResult r = Run({"upload", "--settle", "20", "back.qdv"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ(image, ReadFile(Path("back.qdv")));
}
#endif

// A port whose controller does not translate delivers the keyboard's set 2;
// the typed version string still reads right.
TEST_F(QdvPs2Test, AKeyboardInSetTwoIsTranslated) {
  Configure("scancodes=2\n");
  DrvctlRecorder drvctl(Port() / "drvctl");
  Serve({"--scancodes", "2"});
  const RunResult r = Run({"info"});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "Version String: QDV VKBD V1.00\n")) << r.out;
}

TEST_F(QdvPs2Test, AFailedOperationSwitchesThePortBack) {
  DrvctlRecorder drvctl(Port() / "drvctl");
  Serve();
  WriteFile(Path("bad.qdv"), std::string(400, 'x'));
  const RunResult r = Run({"download", "bad.qdv"});
  EXPECT_EQ(1, r.status) << r.out << r.err;
  EXPECT_TRUE(Contains(r.err, "qdv fileformat invalid")) << r.err;
  ASSERT_TRUE(drvctl.WaitFor(2));
  EXPECT_EQ(drvctl.Taken(), (Writes{"serio_raw", "atkbd"}));
}

// No raw device came after the switch (no keyboard served here): qdv says
// so and the keyboard driver is back.
TEST_F(QdvPs2Test, ARawDeviceThatNeverCameIsReported) {
  DrvctlRecorder drvctl(Port() / "drvctl");
  const RunResult r = Run({"info"});
  EXPECT_EQ(1, r.status) << r.out << r.err;
  EXPECT_EQ(r.err, "qdv: error: " + Port().string() +
                       ": the PS/2 keyboard cannot be reached: " + Keyboard().string() +
                       ": no such device\n");
  ASSERT_TRUE(drvctl.WaitFor(2));
  EXPECT_EQ(drvctl.Taken(), (Writes{"serio_raw", "atkbd"}));
}

// A signal in the middle of an upload, one a user sends, one of another
// program and one of a crash: the handler binds the keyboard driver again,
// and the signal still ends qdv as it would have.
struct EndingSignal {
  int number;
  const char* name;
};

class QdvPs2SignalTest : public QdvPs2Test,
                         public ::testing::WithParamInterface<EndingSignal> {};

TEST_P(QdvPs2SignalTest, SwitchesThePortBack) {
  DrvctlRecorder drvctl(Port() / "drvctl");
  Serve();
  ChildProcess qdv;
  // No core file for the crash's signal.
  ASSERT_TRUE(qdv.Start({"/bin/sh", "-c", "ulimit -c 0; exec \"$0\" upload \"$1\"",
                         kQdv.string(), Path("back.qdv").string()},
                        {"QDV_CONFIG=" + Path("qdv.ini").string(), kTimeScale},
                        {"QDV_CONFIG", "QDV_TIME_SCALE"}));
  ASSERT_TRUE(drvctl.WaitFor(1));
  EXPECT_EQ(drvctl.Taken(), Writes{"serio_raw"});
  qdv.Signal(GetParam().number);
  EXPECT_EQ(qdv.Wait(), 128 + GetParam().number);
  ASSERT_TRUE(drvctl.WaitFor(2));
  EXPECT_EQ(drvctl.Taken(), (Writes{"serio_raw", "atkbd"}));
  EXPECT_FALSE(fs::exists(Path("back.qdv")));
}

INSTANTIATE_TEST_SUITE_P(Signals, QdvPs2SignalTest,
                         ::testing::Values(EndingSignal{SIGTERM, "SIGTERM"},
                                           EndingSignal{SIGUSR1, "SIGUSR1"},
                                           EndingSignal{SIGABRT, "SIGABRT"}),
                         [](const ::testing::TestParamInfo<EndingSignal>& info) {
                           return std::string(info.param.name);
                         });

// A hang-up the caller ignores (nohup) does not end qdv: the upload is
// finished and the driver bound again at its end.
TEST_F(QdvPs2Test, AnIgnoredHangUpEndsNothing) {
  DrvctlRecorder drvctl(Port() / "drvctl");
  Serve();
  ChildProcess qdv;
  // The ignored disposition is kept across exec, as nohup relies on.
  ASSERT_TRUE(qdv.Start({"/bin/sh", "-c", "trap '' HUP; exec \"$0\" upload \"$1\"",
                         kQdv.string(), Path("back.qdv").string()},
                        {"QDV_CONFIG=" + Path("qdv.ini").string(), kTimeScale},
                        {"QDV_CONFIG", "QDV_TIME_SCALE"}));
  ASSERT_TRUE(drvctl.WaitFor(1));
  qdv.Signal(SIGHUP);
  EXPECT_EQ(qdv.Wait(), 0);
  ASSERT_TRUE(drvctl.WaitFor(2));
  EXPECT_EQ(drvctl.Taken(), (Writes{"serio_raw", "atkbd"}));
  EXPECT_TRUE(fs::exists(Path("back.qdv")));
}

// Commands on a serial port or USB leave the keyboard its driver.
TEST_F(QdvPs2Test, OtherInterfacesLeaveThePortAlone) {
  DrvctlRecorder drvctl(Port() / "drvctl");
  Configure("");
  WriteFile(Path("qdv.ini"), ReadFile(Path("qdv.ini")) + "[ports]\nCOM1=" +
                                 Path("no-tty").string() + "\n");
  const RunResult r = Run({"info", "--interface", "COM1"});
  EXPECT_NE(0, r.status);
  EXPECT_EQ(drvctl.Taken(), Writes{});
}

// A user who may not write the port's drvctl is told what is missing, and
// nothing is switched.
TEST_F(QdvPs2Test, WithoutTheRightTheCommandSaysWhatIsMissing) {
  if (auto why = qdv_test::NobodyCannotReach(kQdv)) GTEST_SKIP() << *why;
  WriteFile(Port() / "drvctl", "");
  for (const fs::path& p : {scratch_.path(), scratch_ / "devices", Port()}) {
    chmod(p.c_str(), 0755);
  }
  chmod((Port() / "drvctl").c_str(), 0644);
  chmod(Path("qdv.ini").c_str(), 0644);
  const RunResult r = qdv_test::RunAsNobody(kQdv, {"info"}, Environment());
  const std::string& said = r.out;
  EXPECT_EQ(1, r.status) << said;
  EXPECT_TRUE(Contains(said, (Port() / "drvctl").string() +
                                 ": permission denied: switching the port needs root, or "
                                 "the user in the group qdv"))
      << said;
  EXPECT_EQ(ReadFile(Port() / "drvctl"), "");
}

}  // namespace
