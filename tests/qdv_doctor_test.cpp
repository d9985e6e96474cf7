// `qdv doctor` as a process, on settings of the test's own: a machine with
// nothing configured, mapped ports that are missing or not permitted, a
// PS/2 port folder made like sysfs's, an input device that is not there.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/test_pty.h"
#include "qdvc32/test_util.h"
#include "tests/as_nobody.h"
#include "tests/program_run.h"

namespace {

using qdv_test::Contains;

namespace fs = std::filesystem;
using qdv_test::RunResult;
using qdvc32::testing::ScratchFolder;
using qdvc32::testing::WriteFile;

const fs::path kQdv = QDV_PROGRAM;

class QdvDoctorTest : public ::testing::Test {
 protected:
  QdvDoctorTest() { chmod(scratch_.path().c_str(), 0755); }

  fs::path Path(const std::string& name) const { return scratch_ / name; }

  void Configure(const std::string& ini) {
    WriteFile(Path("qdv.ini"), ini);
    chmod(Path("qdv.ini").c_str(), 0644);
  }

  std::vector<std::string> Environment() const {
    return {"QDV_CONFIG=" + Path("qdv.ini").string(), "PATH=/usr/bin:/bin",
            "HOME=" + scratch_.path().string(), "ASAN_OPTIONS=detect_leaks=1"};
  }

  RunResult Doctor() {
    return qdv_test::RunProgram(kQdv, {"doctor"}, Environment(), scratch_.path());
  }

  // qdv doctor as the user nobody: root may open anything.
  RunResult DoctorAsNobody() {
    return qdv_test::RunAsNobody(kQdv, {"doctor"}, Environment());
  }

  ScratchFolder scratch_;
};

TEST_F(QdvDoctorTest, NothingConfiguredIsUsable) {
  const RunResult r = Doctor();
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "ok    settings: " + Path("qdv.ini").string() +
                                  " (no such file: the defaults), backend virtual\n"))
      << r.out;
  EXPECT_TRUE(Contains(r.out, "--    COM ports: none mapped in [ports]")) << r.out;
  EXPECT_TRUE(Contains(r.out, "--    PS/2 keyboard: no port configured")) << r.out;
  EXPECT_TRUE(Contains(r.out, "ok    qdvi32.dll 1.0.0.0  ")) << r.out;
  EXPECT_TRUE(Contains(r.out, "ok    QDVFUNC.DLL 1.0.0.0  ")) << r.out;
  EXPECT_FALSE(Contains(r.out, "FAIL")) << r.out;
  EXPECT_TRUE(Contains(r.out, "\nevery configured path is usable\n")) << r.out;
  EXPECT_EQ("", r.err);
}

// Without a keyboard no path reaches one: doctor says so, as qdv check
// finds; with one, doctor names its state file.
TEST_F(QdvDoctorTest, NoVirtualKeyboardIsAFailureAsForQdvCheck) {
  Configure("[vkbd]\nattach=no\n");
  const RunResult r = Doctor();
  EXPECT_EQ(1, r.status) << r.out;
  EXPECT_TRUE(Contains(r.out, "FAIL  virtual keyboard: none plugged in ([vkbd] attach=no); "
                              "no path reaches a keyboard\n"))
      << r.out;
  EXPECT_FALSE(Contains(r.out, "every configured path is usable")) << r.out;
  std::vector<std::string> quick = Environment();
  quick.push_back("QDV_TIME_SCALE=0.01");
  const RunResult check = qdv_test::RunProgram(kQdv, {"check"}, quick, scratch_.path());
  EXPECT_EQ(1, check.status) << check.out << check.err;

  Configure("[vkbd]\nstate=" + Path("till.state").string() + "\n");
  const RunResult with_keyboard = Doctor();
  EXPECT_EQ(0, with_keyboard.status) << with_keyboard.out;
  EXPECT_TRUE(Contains(with_keyboard.out,
                       "ok    virtual keyboard: state file " + Path("till.state").string() + "\n"))
      << with_keyboard.out;
}

// One mapped port is missing, another the user may not open: each says
// what to do, and the exit status says a configured path is not usable.
TEST_F(QdvDoctorTest, MappedPortsThatAreMissingOrNotPermitted) {
  if (auto why = qdv_test::NobodyCannotReach(kQdv)) GTEST_SKIP() << *why;
  platform::TestPty pty;
  ASSERT_TRUE(pty.ok());
  chmod(pty.slave_path().c_str(), 0600);  // root's alone
  Configure("[ports]\nCOM1=" + Path("no-such-tty").string() + "\nCOM2=" + pty.slave_path() +
            "\n");
  const RunResult r = DoctorAsNobody();
  EXPECT_EQ(1, r.status) << r.out;
  EXPECT_TRUE(Contains(r.out, "FAIL  COM1: " + Path("no-such-tty").string() +
                                  ": no such device\n"))
      << r.out;
  EXPECT_TRUE(Contains(r.out, "FAIL  COM2: " + pty.slave_path() +
                                  ": permission denied: no group of users may open it (owner "
                                  "root, mode 0600): a udev rule can give it to the group "
                                  "dialout\n"))
      << r.out;
  EXPECT_TRUE(Contains(r.out, "\n2 problem(s): see the lines marked FAIL\n")) << r.out;

  // As root both the pseudo-terminal opens and the line says so.
  const RunResult root = Doctor();
  EXPECT_TRUE(Contains(root.out, "ok    COM2: " + pty.slave_path() + " opens\n")) << root.out;
}

TEST_F(QdvDoctorTest, ThePs2PortAndTheKeyboardsInputDevice) {
  const fs::path port = Path("devices") / "serio0";
  fs::create_directories(port);
  WriteFile(port / "drvctl", "");
  fs::create_symlink("../../drivers/atkbd", port / "driver");
  const std::string input = Path("event-missing").string();
  Configure("[hardware]\nbackend=native\n[ps2]\nport=" + port.string() +
            "\n[input]\ndevice=" + input + "\n");
  RunResult r = Doctor();
  EXPECT_EQ(1, r.status) << r.out;
  EXPECT_TRUE(Contains(r.out, "FAIL  PS/2 port " + port.string() +
                                  ": the kernel has no driver serio_raw: load it with "
                                  "modprobe serio_raw"))
      << r.out;
  EXPECT_TRUE(Contains(r.out, "FAIL  keyboard input: " + input + ": no such device\n")) << r.out;

  fs::create_directories(Path("drivers") / "serio_raw");
  r = Doctor();
  EXPECT_TRUE(Contains(r.out, "ok    PS/2 port " + port.string() +
                                  ": driver atkbd, switched to serio_raw for each operation; "
                                  "scancodes set 1"))
      << r.out;

  // Left on serio_raw by a qdv that could not switch it back (SIGKILL).
  fs::remove(port / "driver");
  fs::create_symlink("../../drivers/serio_raw", port / "driver");
  r = Doctor();
  EXPECT_TRUE(Contains(r.out, "FAIL  PS/2 port " + port.string() +
                                  ": left on serio_raw, so the keyboard types nothing for "
                                  "the desktop; bind its driver again: echo -n atkbd > " +
                                  port.string() + "/drvctl\n"))
      << r.out;
}

// A driver switch the user may not write: doctor names the group that may,
// the one the udev rule gave it, else the package's devices' group.
TEST_F(QdvDoctorTest, APortTheUserMayNotSwitchNamesTheGroupThatMay) {
  if (auto why = qdv_test::NobodyCannotReach(kQdv)) GTEST_SKIP() << *why;
  const fs::path port = Path("devices") / "serio0";
  fs::create_directories(port);
  chmod(Path("devices").c_str(), 0755);
  chmod(port.c_str(), 0755);
  WriteFile(port / "drvctl", "");
  chmod((port / "drvctl").c_str(), 0600);  // root's alone, as the kernel makes it
  fs::create_symlink("../../drivers/atkbd", port / "driver");
  fs::create_directories(Path("drivers") / "serio_raw");
  Configure("[hardware]\nbackend=native\n[ps2]\nport=" + port.string() + "\n");
  RunResult r = DoctorAsNobody();
  EXPECT_EQ(1, r.status) << r.out;
  EXPECT_TRUE(Contains(r.out, "FAIL  PS/2 port " + port.string() + ": " + port.string() +
                                  "/drvctl: not writable: switching the port needs root, or "
                                  "the user in the group qdvd (the package's udev rule)"))
      << r.out;

  const group* adm = getgrnam("adm");  // a group nobody is not in
  if (adm == nullptr) GTEST_SKIP() << "no group adm";
  ASSERT_EQ(chown((port / "drvctl").c_str(), 0, adm->gr_gid), 0);
  chmod((port / "drvctl").c_str(), 0620);
  r = DoctorAsNobody();
  EXPECT_TRUE(Contains(r.out, "/drvctl: not writable: switching the port needs root, or the "
                              "user in the group adm"))
      << r.out;
}

// A serio port of a serial line (inputattach makes them): serio_raw would
// never bind it, and doctor says so rather than ok.
TEST_F(QdvDoctorTest, APortSerioRawCannotDriveIsAFailure) {
  const fs::path port = Path("devices") / "serio2";
  fs::create_directories(port / "id");
  WriteFile(port / "drvctl", "");
  WriteFile(port / "id" / "type", "02\n");
  fs::create_symlink("../../drivers/atkbd", port / "driver");
  fs::create_directories(Path("drivers") / "serio_raw");
  Configure("[hardware]\nbackend=native\n[ps2]\nport=" + port.string() + "\n");
  const RunResult r = Doctor();
  EXPECT_EQ(1, r.status) << r.out;
  EXPECT_TRUE(Contains(r.out, "FAIL  PS/2 port " + port.string() +
                                  ": serio2 is a port of type 02"))
      << r.out;
}

TEST_F(QdvDoctorTest, ABrokenSettingsFileAndAServiceThatIsNoFile) {
  Configure("[hardware]\nbackend=nativ\n");
  RunResult r = Doctor();
  EXPECT_EQ(1, r.status) << r.out;
  EXPECT_TRUE(Contains(r.out, "FAIL  settings: " + Path("qdv.ini").string() +
                                  ": line 2: unknown backend \"nativ\"; the defaults are "
                                  "used\n"))
      << r.out;

  Configure("[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZARN\\Keyboard\\usb]\nKeyhookPath=" +
            Path("libkeyhook.so").string() + "\n");
  r = Doctor();
  EXPECT_EQ(1, r.status) << r.out;
  EXPECT_TRUE(Contains(r.out, "FAIL  USB keyboard-hook service: KeyhookPath in "
                                  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZARN\\Keyboard\\usb] of " +
                                  Path("qdv.ini").string() + " names " +
                                  Path("libkeyhook.so").string() + ", which does not exist\n"))
      << r.out;
}

}  // namespace
