// qdv's device commands with --interface USB, end to end: the real program
// as a process, finding the interface library, the USB transport library
// and the virtual keyboard's keyboard-hook service beside it, with a
// qdv.ini of the test's own that names the keyboard's state file. Every
// process plugs in the keyboard kept there, so one process's download is
// the next one's upload, over USB or over AT.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "qdvc32/test_util.h"
#include "tests/as_nobody.h"
#include "tests/program_run.h"

namespace {

using qdv_test::Contains;

namespace fs = std::filesystem;
using qdv_test::RunResult;
using qdvc32::testing::ReadFile;
using qdvc32::testing::ScratchFolder;
using qdvc32::testing::WriteFile;

const fs::path kQdv = QDV_PROGRAM;
const fs::path kIpcProbe = QDV_IPC_PROBE;
const fs::path kGolden = QDV_EXAMPLES_DIR "/golden";

class QdvUsbTest : public ::testing::Test {
 protected:
  fs::path Path(const std::string& name) const { return scratch_ / name; }

  // The qdv.ini: the virtual back end (unless `hardware` says otherwise),
  // the keyboard's state file, and `extra`.
  void Configure(const std::string& extra,
                 const std::string& hardware = "[hardware]\nbackend=virtual\n") {
    WriteFile(Path("qdv.ini"), hardware + "[system]\nplatform=NT\nmajor=5\n[vkbd]\nstate=" +
                                   Path("vkbd.state").string() + "\n" + extra);
  }

  RunResult Run(const std::vector<std::string>& args) {
    return qdv_test::RunProgram(
        kQdv, args,
        {"QDV_CONFIG=" + Path("qdv.ini").string(), "QDV_TIME_SCALE=0.01",
         "TMPDIR=" + scratch_.path().string(), "PATH=/usr/bin:/bin",
         "HOME=" + scratch_.path().string()},
        scratch_.path());
  }

  ScratchFolder scratch_;
};

class QdvUsbModeTest : public QdvUsbTest,
                       public ::testing::WithParamInterface<bool> {};

// The keyboard in HID download mode (its replies through the service) and
// typing its replies: every command works over USB alike.
TEST_P(QdvUsbModeTest, EveryDeviceCommandWorksOverUsb) {
  Configure(std::string("usb_hid_download=") + (GetParam() ? "1" : "0") + "\n");
  fs::copy_file(kGolden / "lang_us.qdv", Path("keys.qdv"));
  const std::string image = ReadFile(Path("keys.qdv"));
  const std::string size = std::to_string(image.size());

  RunResult r = Run({"download", "--interface", "USB", "keys.qdv"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "keys.qdv: " + size + " bytes sent and checksum ")) << r.out;

  r = Run({"refresh", "--interface", "USB", "--end", "0x400", "--fill", "0x5A", "keys.qdv"});
  EXPECT_EQ(0, r.status) << r.out << r.err;

  r = Run({"info", "--interface", "USB"});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "Length: " + size + " Byte\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "Version String: QDV VKBD V1.00\n")) << r.out;

  r = Run({"upload", "--interface", "USB", "back.qdv"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ(image, ReadFile(Path("back.qdv")));

  r = Run({"check", "--interface", "USB"});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ("a keyboard answered the mode probe on interface 4, USB\n", r.out);

  r = Run({"send", "--interface", "USB", "EF", "10"});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "typed: QDV VKBD V1.00\n")) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Keyboards, QdvUsbModeTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "HidDownloadMode"
                                                         : "TypedReplies");
                         });

// One keyboard whichever way it is reached: what went in over USB comes
// out over AT, and the other way round.
TEST_F(QdvUsbTest, WhatGoesInOverOnePathComesOutOverTheOther) {
  Configure("");
  const std::vector<std::pair<std::string, std::string>> ways = {{"USB", "AT"}, {"AT", "USB"}};
  const char* keytables[] = {"lang_us.qdv", "lang_it.qdv"};
  for (size_t i = 0; i < ways.size(); ++i) {
    const auto& [in, out] = ways[i];
    fs::copy_file(kGolden / keytables[i], Path(keytables[i]));
    RunResult r = Run({"download", "--interface", in, keytables[i]});
    ASSERT_EQ(0, r.status) << in << ": " << r.out << r.err;
    r = Run({"upload", "--interface", out, "back-" + out + ".qdv"});
    ASSERT_EQ(0, r.status) << out << ": " << r.out << r.err;
    EXPECT_EQ(ReadFile(Path(keytables[i])), ReadFile(Path("back-" + out + ".qdv")))
        << "in over " << in << ", out over " << out;
  }
}

// Under the native back end nothing stands in for the keyboard-hook
// service: qdv says what to configure.
TEST_F(QdvUsbTest, WithoutKeyhookPathQdvSaysWhatToConfigure) {
  Configure("", "[hardware]\nbackend=native\n");
  fs::copy_file(kGolden / "lang_us.qdv", Path("keys.qdv"));

  RunResult r = Run({"download", "--interface", "USB", "keys.qdv"});
  EXPECT_NE(0, r.status);
  EXPECT_TRUE(Contains(r.err, "(-2Fh)\n")) << r.err;
  EXPECT_TRUE(Contains(r.err, "qdv: the USB interface needs the keyboard-hook service of the "
                              "keyboard: name its library in " +
                                  Path("qdv.ini").string() + " as\n"))
      << r.err;
  EXPECT_TRUE(Contains(r.err, "qdv:   [HKEY_LOCAL_MACHINE\\SOFTWARE\\ZARN\\Keyboard\\usb]\n"
                              "qdv:   KeyhookPath=/path/to/the/service/library.so\n"))
      << r.err;

  r = Run({"check", "--interface", "USB"});
  EXPECT_NE(0, r.status);
  EXPECT_TRUE(Contains(r.err, "KeyhookPath=/path/to/the/service/library.so\n")) << r.err;

  // Named, but not there: qdv names the file it looked for.
  Configure("[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZARN\\Keyboard\\usb]\nKeyhookPath=" +
                Path("missing.so").string() + "\n",
            "[hardware]\nbackend=native\n");
  r = Run({"info", "--interface", "USB"});
  EXPECT_NE(0, r.status);
  EXPECT_TRUE(Contains(r.err, "names " + Path("missing.so").string() + ", which does not exist"))
      << r.err;
}

// The keyboard-hook service's shared memory, made first by another user,
// open to all and locked by it: qdv's open of the USB link once waited on
// that lock for good. Now qdv fails at once and names the file and its
// owner. (The other user here is root and the victim nobody: root's own
// names are the ones every USB test on this machine uses.)
TEST_F(QdvUsbTest, TheServicesSectionMadeByAnotherUserIsNamedWithItsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can act as another user";
  if (auto why = qdv_test::NobodyCannotReach(kQdv)) GTEST_SKIP() << *why;
  fs::permissions(scratch_.path(), fs::perms::owner_all | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read |
                                       fs::perms::others_exec);
  Configure("");
  fs::copy_file(kGolden / "lang_us.qdv", Path("keys.qdv"));
  WriteFile(Path("qdvi32.log"), "");  // the technician's log, nobody's own
  ASSERT_EQ(0, chown(Path("qdvi32.log").c_str(), qdv_test::kNobody, qdv_test::kNobody));
  const std::vector<std::string> env = {"QDV_CONFIG=" + Path("qdv.ini").string(),
                                        "QDV_TIME_SCALE=0.01", "PATH=/usr/bin:/bin",
                                        "HOME=/nonexistent"};
  std::string file = qdv_test::RunAsNobody(kIpcProbe, {"path", "OposSharedMemory"}, env).out;
  while (!file.empty() && file.back() == '\n') file.pop_back();
  ASSERT_EQ(0u, file.rfind("/dev/shm/", 0)) << file;

  struct Planted {
    std::string file;
    int fd;
    ~Planted() {
      if (fd < 0) return;
      close(fd);
      unlink(file.c_str());
    }
  } planted{file, open(file.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666)};
  ASSERT_GE(planted.fd, 0) << file << " exists already";
  struct flock guard = {};
  guard.l_type = F_WRLCK;
  guard.l_whence = SEEK_SET;
  guard.l_len = 1;
  ASSERT_EQ(0, fchmod(planted.fd, 0666));
  ASSERT_EQ(0, ftruncate(planted.fd, 8192));
  ASSERT_EQ(0, fcntl(planted.fd, F_OFD_SETLK, &guard));

  // timeout(1) bounds the run: a qdv that waits on the lock is ended.
  const RunResult r = qdv_test::RunAsNobody(
      "/usr/bin/timeout",
      {"60", kQdv.string(), "download", "--interface", "USB", Path("keys.qdv").string()}, env);

  ASSERT_NE(124, r.status) << "qdv waited on the other user's lock: " << r.out;
  EXPECT_NE(0, r.status) << r.out;
  EXPECT_TRUE(Contains(r.out, "qdv: the USB transport library could not be loaded: "))
      << r.out;
  const std::string whose = "\"OposSharedMemory\": " + file +
                            " belongs to the user root (uid 0), not to the user nobody "
                            "(uid 65534)";
  EXPECT_TRUE(Contains(r.out, whose + "\n")) << r.out;
  const std::string log = ReadFile(Path("qdvi32.log"));
  EXPECT_TRUE(Contains(log, " USB QDVUSB.DLL not loaded: ")) << log;
  EXPECT_TRUE(Contains(log, whose)) << log;
}

}  // namespace
