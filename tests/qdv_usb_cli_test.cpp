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
#include <future>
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

// qdv probes a USB keyboard before it uploads: only the probe tells the
// library that the keyboard is in its HID download mode, where each block
// comes through the USB transport in one read (the log's "chresult"
// lines) instead of typed, 8 bytes after a settle each.
TEST_F(QdvUsbTest, UploadOverUsbProbesFirstAndReadsThroughTheTransport) {
  Configure("usb_hid_download=1\n");
  fs::copy_file(kGolden / "lang_us.qdv", Path("keys.qdv"));
  RunResult r = Run({"download", "--interface", "USB", "keys.qdv"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  WriteFile(Path("qdvi32.log"), "");  // logging on, from here
  r = Run({"upload", "--interface", "USB", "--no-check", "back.qdv"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ(ReadFile(Path("keys.qdv")), ReadFile(Path("back.qdv")));
  const std::string log = ReadFile(Path("qdvi32.log"));
  EXPECT_TRUE(Contains(log, "ef 00 value 2C")) << log;
  EXPECT_TRUE(Contains(log, "receive_block chresult = 0")) << log;
  EXPECT_FALSE(Contains(log, " receive_block start_adr")) << log;
}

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

// A KeyhookPath that names a library which is no keyboard-hook service: every
// command says which service and why the transport would not load with it,
// as a download does.
TEST_F(QdvUsbTest, AServiceThatWillNotLoadIsNamedWithTheReasonByEveryCommand) {
  Configure(std::string("[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZARN\\Keyboard\\usb]\nKeyhookPath=") +
                QDV_SERVICE_LACKING_INIT + "\n",
            "[hardware]\nbackend=native\n");
  fs::copy_file(kGolden / "lang_us.qdv", Path("keys.qdv"));
  const std::vector<std::vector<std::string>> commands = {
      {"download", "--interface", "USB", "keys.qdv"},
      {"upload", "--interface", "USB", "back.qdv"},
      {"check", "--interface", "USB"},
  };
  for (const auto& command : commands) {
    const RunResult r = Run(command);
    EXPECT_EQ(1, r.status) << command[0] << ": " << r.out << r.err;
    EXPECT_TRUE(Contains(r.err, std::string("keyboard-hook service ") +
                                    QDV_SERVICE_LACKING_INIT + ": "))
        << command[0] << ": " << r.err;
    EXPECT_TRUE(Contains(r.err, "no function \"InitKeyhook\"")) << command[0] << ": " << r.err;
  }
}

// Two tills of one user, each its own settings and keyboard, download over
// USB at the same moment: each keyboard's service objects are its own, so
// the key codes of one never reach the other, and each keyboard holds the
// keytable sent to it.
TEST_F(QdvUsbTest, TwoKeyboardsOfOneUserDownloadAtOnce) {
  const char* keytables[] = {"lang_us.qdv", "large_vg37.qdv"};
  auto till = [&](int i) { return Path("till" + std::to_string(i)); };
  auto run = [&](int i, const std::vector<std::string>& args) {
    return qdv_test::RunProgram(
        kQdv, args,
        {"QDV_CONFIG=" + (till(i) / "qdv.ini").string(), "QDV_TIME_SCALE=0.01",
         "PATH=/usr/bin:/bin", "HOME=" + till(i).string()},
        till(i));
  };
  for (int i = 0; i < 2; ++i) {
    fs::create_directories(till(i));
    WriteFile(till(i) / "qdv.ini", "[vkbd]\nstate=" + (till(i) / "vkbd.state").string() + "\n");
    fs::copy_file(kGolden / keytables[i], till(i) / keytables[i]);
  }
  std::vector<std::future<RunResult>> downloads;
  for (int i = 0; i < 2; ++i) {
    downloads.push_back(std::async(std::launch::async, [&, i] {
      return run(i, {"download", "--interface", "USB", keytables[i]});
    }));
  }
  for (int i = 0; i < 2; ++i) {
    const RunResult r = downloads[i].get();
    EXPECT_EQ(0, r.status) << keytables[i] << ": " << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, "verified")) << r.out;
  }
  for (int i = 0; i < 2; ++i) {
    const RunResult r = run(i, {"upload", "--interface", "AT", "back.qdv"});
    ASSERT_EQ(0, r.status) << r.out << r.err;
    EXPECT_EQ(ReadFile(till(i) / keytables[i]), ReadFile(till(i) / "back.qdv")) << keytables[i];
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
  EXPECT_TRUE(Contains(r.out, "qdv: the USB transport library could not be loaded with the keyboard-hook service "))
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
