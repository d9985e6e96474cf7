// The device commands of the qdv program end to end: each test runs the
// real program as a process, with a qdv.ini of its own that names a
// temporary state file of the virtual keyboard. Every qdv process plugs in
// the keyboard kept in that file, so a keytable one process downloads is
// there for the next one to show or upload, as with a keyboard on the desk.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "qdvc32/test_util.h"
#include "tests/as_nobody.h"
#include "tests/program_run.h"
#include "vkbd/state_file.h"

namespace {

using qdv_test::Contains;

namespace fs = std::filesystem;
using qdv_test::RunResult;
using qdvc32::testing::ReadFile;
using qdvc32::testing::ScratchFolder;
using qdvc32::testing::WriteFile;

const fs::path kQdv = QDV_PROGRAM;
const fs::path kGolden = QDV_EXAMPLES_DIR "/golden";

// The operating-system records behind the automatic interface choice.
constexpr char kWindows2000[] = "[system]\nplatform=NT\nmajor=5\n";
constexpr char kWindows98[] = "[system]\nplatform=Windows\nmajor=4\n";

class QdvDeviceTest : public ::testing::Test {
 protected:
  QdvDeviceTest() { Configure(kWindows2000); }

  fs::path Path(const std::string& name) const { return scratch_ / name; }
  fs::path StatePath() const { return Path("vkbd.state"); }

  // The qdv.ini every later run reads: the system record, the keyboard's
  // state file, and `vkbd` (further [vkbd] keys such as faults).
  void Configure(const std::string& system, const std::string& vkbd = "") {
    WriteFile(Path("qdv.ini"), "[hardware]\nbackend=virtual\n" + system +
                                   "[vkbd]\nstate=" + StatePath().string() + "\n" + vkbd);
  }

  void CopyGolden(const std::string& name, const std::string& as) {
    fs::copy_file(kGolden / name, Path(as), fs::copy_options::overwrite_existing);
  }

  std::vector<std::string> Environment() const {
    return {"QDV_CONFIG=" + Path("qdv.ini").string(), "QDV_TIME_SCALE=0.01",
            "TMPDIR=" + scratch_.path().string(), "PATH=/usr/bin:/bin",
            "HOME=" + scratch_.path().string(), "ASAN_OPTIONS=detect_leaks=1"};
  }

  // Runs qdv with `args` in the scratch folder, stdout and stderr captured;
  // one that has not ended within a minute is killed (status kHung).
  RunResult Run(const std::vector<std::string>& args) {
    return qdv_test::RunProgram(kQdv, args, Environment(), scratch_.path(),
                                std::chrono::seconds(60));
  }

  // Runs qdv on a pseudo-terminal; returns what it showed there.
  std::string RunOnTerminal(const std::vector<std::string>& args, int* status) {
    return qdv_test::RunOnTerminal(kQdv, args, Environment(), scratch_.path(), status);
  }

  // The keyboard's memory as the last qdv process left it.
  vkbd::KeyboardState SavedState() const {
    vkbd::KeyboardState state;
    EXPECT_EQ(vkbd::StateLoad::kLoaded, vkbd::LoadState(StatePath().string(), &state));
    return state;
  }

  static unsigned Checksum(const std::string& image) { return qdv_test::KeytableChecksum(image); }

  ScratchFolder scratch_;

};

// Three processes share one keyboard through its state file: the keytable
// downloaded by the first is shown by the second and read back by the third.
TEST_F(QdvDeviceTest, DownloadInfoAndUploadShareTheKeyboard) {
  CopyGolden("pos_vb22.qdv", "keys.qdv");
  const std::string image = ReadFile(Path("keys.qdv"));
  char checksum[8];
  std::snprintf(checksum, sizeof checksum, "%04X", Checksum(image));

  RunResult r = Run({"download", "keys.qdv"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ("keys.qdv: " + std::to_string(image.size()) + " bytes sent and checksum " +
                checksum + " verified\n",
            r.out);
  EXPECT_EQ("", r.err);  // no progress bar off a terminal

  r = Run({"info"});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, std::string("Checksum: ") + checksum + "h\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "Length: " + std::to_string(image.size()) + " Byte\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "Language: US (")) << r.out;
  EXPECT_TRUE(Contains(r.out, "Version String: QDV VKBD V1.00\n")) << r.out;

  r = Run({"upload", "back.qdv"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ("back.qdv: " + std::to_string(image.size()) + " Bytes read!\n", r.out);
  EXPECT_EQ(image, ReadFile(Path("back.qdv")));

  // A quick settle reads the same keytable.
  r = Run({"upload", "--settle", "0", "quick.qdv"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ(image, ReadFile(Path("quick.qdv")));
}

// A keyboard that reports a keytable shorter than any valid one: the
// upload stores what it read and says so, with a warning, instead of
// calling a stored file a failure.
TEST_F(QdvDeviceTest, AShortKeytableIsReportedAsStoredWithAWarning) {
  std::string image(302, '\x11');
  image.replace(0, 4, "Zarn");
  image[6] = 0;
  image[7] = 20;
  WriteFile(Path("short.qdv"), image);
  Run({"download", "short.qdv"});  // its checksum cannot verify; the memory holds it

  const RunResult r = Run({"upload", "back.qdv"});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ("back.qdv: 20 Bytes read!\n", r.out);
  EXPECT_TRUE(Contains(r.err, "qdv: warning: the keyboard reported a keytable of 20 bytes"))
      << r.err;
  EXPECT_EQ(image.substr(0, 20), ReadFile(Path("back.qdv")));
}

// A COM port mapped to a device that cannot be opened: the library's own
// text, and on the next line why.
TEST_F(QdvDeviceTest, APortThatCannotBeOpenedSaysWhy) {
  const std::string missing = Path("no-such-tty").string();
  Configure(kWindows2000, "[ports]\nCOM3=" + missing + "\n");
  const RunResult r = Run({"send", "--interface", "COM3:9600,N,8", "F4"});
  EXPECT_EQ(1, r.status) << r.out << r.err;
  EXPECT_TRUE(Contains(r.err, "qdv: COM3: " + missing + ": no such device\n")) << r.err;
}

// The version string comes back in the answer on a serial port, and is typed
// by the keyboard on the PS/2 paths.
TEST_F(QdvDeviceTest, InfoReadsTheVersionStringOnEveryPath) {
  Configure(kWindows2000, "version=POS 4.2 TEST\n");
  for (const char* interface : {"AT", "COM1", "COM2:19200,N,8"}) {
    const RunResult r = Run({"info", "--interface", interface});
    EXPECT_EQ(0, r.status) << interface << ": " << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, "Version String: POS 4.2 TEST\n")) << interface << ": " << r.out;
    EXPECT_TRUE(Contains(r.out, "Firmware-ID: ")) << r.out;
  }
}

TEST_F(QdvDeviceTest, RefreshFillsTheMemoryUpToTheEnd) {
  CopyGolden("pos_vb22.qdv", "keys.qdv");
  const std::string image = ReadFile(Path("keys.qdv"));
  const uint32_t end = static_cast<uint32_t>(image.size()) + 200;
  const RunResult r = Run({"refresh", "keys.qdv", "--end", std::to_string(end), "--fill", "A5"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ(0u, r.out.rfind("keys.qdv: ", 0)) << r.out;
  const vkbd::KeyboardState state = SavedState();
  for (size_t a = 4; a < image.size(); ++a) {
    ASSERT_EQ(static_cast<uint8_t>(image[a]), state.memory[a]) << "address " << a;
  }
  // The last block of the file may run a little past its end; beyond that
  // the fill byte stands.
  for (size_t a = image.size() + 8; a < end; ++a) {
    ASSERT_EQ(0xA5, state.memory[a]) << "address " << a;
  }
}

TEST_F(QdvDeviceTest, SendShowsWhatTheKeyboardAnswersOrTypes) {
  RunResult r = Run({"send", "EF", "10", "--interface", "COM1"});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "answer (14 bytes): QDV VKBD V1.00\n")) << r.out;

  r = Run({"send", "0xEF", "0x10"});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ("sent 2 byte(s)\ntyped: QDV VKBD V1.00\n", r.out);

  r = Run({"send", "F4"});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ("sent 1 byte(s)\n", r.out);
}

// The record the library gets, as its log shows it: the interface text with
// " check" as the window program passes it, or alone with --no-check.
TEST_F(QdvDeviceTest, InterfaceTextReachesTheLibraryAsTheWindowProgramPassesIt) {
  WriteFile(Path("qdvi32.log"), "");
  ASSERT_EQ(0, Run({"send", "F4"}).status);
  ASSERT_EQ(0, Run({"send", "F4", "--interface", "COM1", "--no-check"}).status);
  const std::string log = ReadFile(Path("qdvi32.log"));
  EXPECT_TRUE(Contains(log, ", resp AT check\n")) << log;
  EXPECT_TRUE(Contains(log, ", resp COM1\n")) << log;
}

TEST_F(QdvDeviceTest, CheckSaysWhetherAKeyboardAnswered) {
  struct Case {
    const char* system;
    const char* vkbd;
    int status;
    const char* line;
  };
  const Case kCases[] = {
      {kWindows2000, "", 0, "a keyboard answered the header read on interface 3"},
      {kWindows98, "", 0, "a keyboard answered the mode probe on interface 1"},
      {kWindows2000, "fault_no_keyboard=1\n", 1, "no keyboard answered the header read"},
      {kWindows98, "fault_no_keyboard=1\n", 1, "no keyboard answered the mode probe"},
  };
  for (const Case& c : kCases) {
    Configure(c.system, c.vkbd);
    const RunResult r = Run({"check"});
    EXPECT_EQ(c.status, r.status) << c.line << ": " << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, c.line)) << r.out;
  }
  Configure(kWindows2000);
  const RunResult r = Run({"check", "--interface", "COM1"});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "a keyboard answered the header read on the interface COM1"))
      << r.out;
}

TEST_F(QdvDeviceTest, RejectedBlocksFailTheDownloadWithTheLibrarysText) {
  CopyGolden("pos_vb22.qdv", "keys.qdv");
  Configure(kWindows2000, "fault_reject_new_blocks=all\n");
  const RunResult r = Run({"download", "keys.qdv"});
  EXPECT_EQ(1, r.status) << r.out << r.err;
  EXPECT_EQ("", r.out);
  EXPECT_TRUE(Contains(r.err, "qdv: error: download of keys.qdv failed: ")) << r.err;
  EXPECT_TRUE(Contains(r.err, "Download not possible (0x01) (-05h)\n")) << r.err;
}

// A keyboard that is not there: every command says so and exits with 1.
TEST_F(QdvDeviceTest, NoKeyboardFailsEveryCommandWithOne) {
  struct Case {
    std::vector<std::string> args;
    const char* out;
    const char* err;
  };
  const Case kCases[] = {
      {{"download", "keys.qdv"}, "", "no Zarn keyboard detected (w2k xp) (-05h)\n"},
      {{"upload", "back.qdv"}, "", "qdv: error: upload of back.qdv failed: "},
      {{"info"}, "Firmware-ID:  not possible!\nChecksum:  not possible!\n",
       "the keyboard's header could not be read"},
  };
  CopyGolden("pos_vb22.qdv", "keys.qdv");
  Configure(kWindows2000, "fault_no_keyboard=1\n");
  for (const Case& c : kCases) {
    const RunResult r = Run(c.args);
    EXPECT_EQ(1, r.status) << c.args[0] << ": " << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, c.out)) << c.args[0] << ": " << r.out;
    EXPECT_TRUE(Contains(r.err, c.err)) << c.args[0] << ": " << r.err;
  }
  EXPECT_FALSE(fs::exists(Path("back.qdv")));
}

// What another user can plant where root uploads or downloads: a FIFO (a
// blocking open would wait for good), a link in a sticky folder open to all
// (root would write the file it names). Each is refused at once with the
// reason, or passed by where it is only the log.
TEST_F(QdvDeviceTest, PlantedFifosAndLinksNeitherHangNorRedirect) {
  CopyGolden("pos_vb22.qdv", "keys.qdv");
  ASSERT_EQ(0, mkfifo(Path("fifo.qdv").c_str(), 0666));
  RunResult r = Run({"upload", "fifo.qdv"});
  EXPECT_EQ(2, r.status) << r.out << r.err;
  EXPECT_TRUE(Contains(r.err, "qdv: error: will not write fifo.qdv: a FIFO, not a regular file"))
      << r.err;
  r = Run({"download", "fifo.qdv"});
  EXPECT_EQ(2, r.status) << r.out << r.err;
  EXPECT_TRUE(Contains(r.err, "fifo.qdv: not a regular file")) << r.err;

  // The log beside the keytable: no line goes into a FIFO, and nothing
  // waits for it.
  fs::create_directory(Path("d"));
  CopyGolden("pos_vb22.qdv", "d/keys.qdv");
  ASSERT_EQ(0, mkfifo(Path("d/qdvi32.log").c_str(), 0666));
  r = Run({"download", "d/keys.qdv"});
  EXPECT_EQ(0, r.status) << r.out << r.err;

  if (geteuid() != 0) GTEST_SKIP() << "a link of another user needs root";
  fs::create_directory(Path("tmp"));
  fs::permissions(Path("tmp"), fs::perms(01777));
  WriteFile(Path("victim"), "victim");
  ASSERT_EQ(0, symlink(Path("victim").c_str(), Path("tmp/backup.qdv").c_str()));
  ASSERT_EQ(0, lchown(Path("tmp/backup.qdv").c_str(), 65534, 65534));
  r = Run({"upload", "tmp/backup.qdv"});
  EXPECT_EQ(2, r.status) << r.out << r.err;
  EXPECT_EQ("qdv: error: will not follow tmp/backup.qdv: a link of user 65534 (nobody) in "
            "tmp, a sticky folder others may write to\n",
            r.err);
  EXPECT_EQ("victim", ReadFile(Path("victim")));
}

// With the state file in a folder others can reach, another user who made
// the file first, or who holds the folder's lock (flock DIR sleep 60), must
// not leave root with a keyboard that forgets the download it verified, nor
// hang it: no keyboard, and the reason.
TEST_F(QdvDeviceTest, AStateFileOrLockOfAnotherUserLeavesNoKeyboardAndSaysWhy) {
  if (geteuid() != 0) GTEST_SKIP() << "another user's file needs root";
  CopyGolden("pos_vb22.qdv", "keys.qdv");
  fs::permissions(scratch_.path(), fs::perms(0755));
  fs::create_directory(Path("kb"));
  const fs::path state = Path("kb/till.state");
  WriteFile(Path("qdv.ini"), std::string("[hardware]\nbackend=virtual\n") + kWindows2000 +
                                 "[vkbd]\nstate=" + state.string() + "\n");
  const std::string refused = "qdv-vkbd: error: " + state.string() + ": ";

  WriteFile(state, "");
  ASSERT_EQ(0, chown(state.c_str(), 65534, 65534));
  RunResult r = Run({"download", "keys.qdv"});
  EXPECT_EQ(1, r.status) << r.out << r.err;
  EXPECT_FALSE(Contains(r.out, "verified")) << r.out;
  EXPECT_TRUE(Contains(r.err, refused + "a file of user 65534 (nobody); not used")) << r.err;
  fs::remove(state);

  int ready[2];
  ASSERT_EQ(0, pipe(ready));
  const pid_t holder = fork();
  if (holder == 0) {
    const int fd = qdv_test::BecomeNobody() ? open(Path("kb").c_str(), O_RDONLY) : -1;
    if (fd >= 0 && flock(fd, LOCK_EX) == 0) (void)!write(ready[1], "x", 1);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char byte = 0;
  const bool held = read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  if (held) {
    r = Run({"info"});
    EXPECT_EQ(1, r.status) << r.out << r.err;
    EXPECT_TRUE(Contains(r.err, refused + "the folder " + Path("kb").string() +
                                    " stays locked by another process for more than 3 s"))
        << r.err;
  }
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  ASSERT_TRUE(held) << "nobody could not lock the folder";
  r = Run({"download", "keys.qdv"});
  EXPECT_EQ(0, r.status) << r.out << r.err;
}

TEST_F(QdvDeviceTest, BadInputIsAUsageError) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case kCases[] = {
      {{"download", "missing.qdv"}, "missing.qdv: No such file or directory"},
      {{"refresh", "keys.qdv"}, "--end is required"},
      {{"refresh", "keys.qdv", "--end", "12x"}, "--end '12x' is not an address"},
      {{"refresh", "keys.qdv", "--end", "9000"}, "--end '9000' is not an address from 0 to 8192"},
      {{"refresh", "keys.qdv", "--end", "1000", "--fill", "1FF"}, "--fill '1FF' is not a byte"},
      {{"send"}, "BYTE is required"},
      {{"send", "EF", "XY"}, "'XY' is not a byte in hexadecimal"},
      {{"download", "keys.qdv", "--interface", "XYZ"}, "Unknown interface! (-0Ah)"},
      {{"info", "--interface", "LPT1"}, "Unknown interface! (-0Ah)"},
      {{"info", "--interface", std::string(300, 'A')}, "the interface text is longer than"},
      {{"upload", "back.qdv", "--settle", "501"},
       "--settle takes a number of milliseconds from 0 to 500, not '501'"},
      {{"upload", "back.qdv", "--settle", "20ms"}, "not '20ms'"},
  };
  CopyGolden("pos_vb22.qdv", "keys.qdv");
  for (const Case& c : kCases) {
    const RunResult r = Run(c.args);
    EXPECT_EQ(2, r.status) << c.message << ": " << r.out << r.err;
    EXPECT_TRUE(Contains(r.err, c.message)) << c.message << ": " << r.err;
  }
}

TEST_F(QdvDeviceTest, ProgressBarOnATerminal) {
  CopyGolden("pos_vb22.qdv", "keys.qdv");
  int status = -1;
  const std::string shown = RunOnTerminal({"download", "keys.qdv"}, &status);
  EXPECT_EQ(0, status) << shown;
  EXPECT_TRUE(Contains(shown, "downloading keys.qdv [")) << shown;
  EXPECT_TRUE(Contains(shown, "100%")) << shown;
  EXPECT_TRUE(Contains(shown, "keys.qdv: ")) << shown;
}

}  // namespace
