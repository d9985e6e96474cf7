// The PS/2 port's driver switch on a port folder made the way sysfs shows
// one: "drvctl" (here a plain file that keeps what was written), the
// "driver" link, the "misc" folder of a port on serio_raw.
#include "platform/native/serio_port.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/scoped_test_config.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class SerioPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTimeScale(0.01);
    char pattern[] = "/tmp/qdv-serio-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    port_.name = "serio0";
    port_.folder = (root_ / "devices" / "serio0").string();
    port_.device = (root_ / "serio_raw0").string();
    fs::create_directories(port_.folder);
    std::ofstream(port_.folder + "/drvctl");
    std::ofstream(port_.device);  // the raw device, as the switch leaves it
    BoundTo("atkbd");
  }
  void TearDown() override { fs::remove_all(root_); }

  // The port as the kernel shows it with `driver` bound ("" for none).
  void BoundTo(const std::string& driver) {
    fs::remove(port_.folder + "/driver");
    if (!driver.empty()) {
      fs::create_symlink("../../drivers/" + driver, port_.folder + "/driver");
    }
  }

  std::string Drvctl() const { return Slurp(port_.folder + "/drvctl"); }

  // Root may open any file: refusals need an unprivileged user. The port
  // folder is made reachable for nobody, and its drvctl writable.
  void OpenThePortToNobody() {
    for (const fs::path& folder : {root_, root_ / "devices", fs::path(port_.folder)}) {
      chmod(folder.c_str(), 0755);
    }
    chmod((port_.folder + "/drvctl").c_str(), 0666);
  }
  // Runs `work` in a child as nobody (group nogroup, no other groups); its
  // exit status, 9 when it could not become nobody.
  static pid_t StartAsNobody(const std::function<int()>& work) {
    const pid_t child = fork();
    if (child == 0) {
      if (geteuid() == 0 &&
          (setgroups(0, nullptr) != 0 || setgid(kNogroup) != 0 ||
           setuid(kNobody) != 0)) {
        _exit(9);
      }
      _exit(work());
    }
    return child;
  }
  static int ExitStatus(pid_t child) {
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  }
  // The raw device as the kernel makes it: root's alone.
  void RawDeviceAsTheKernelMakesIt() {
    chown(port_.device.c_str(), 0, 0);
    chmod(port_.device.c_str(), 0600);
  }

  static constexpr uid_t kNobody = 65534;
  static constexpr gid_t kNogroup = 65534;

  fs::path root_;
  SerioPortConfig port_;
};

TEST(SerioPortConfigTest, ThePortIsANameOrAFolder) {
  {
    ScopedTestConfig config("[ps2]\nport=serio1\n");
    const auto port = ConfiguredSerioPort(Settings::Get());
    ASSERT_TRUE(port.has_value());
    EXPECT_EQ(port->folder, "/sys/bus/serio/devices/serio1");
    EXPECT_EQ(port->device, "");
    EXPECT_EQ(port->scancodes, ScancodeSet::kSet1);
  }
  {
    ScopedTestConfig config(
        "[ps2]\nport=/srv/ports/serio0/\ndevice=/dev/kbd\nscancodes=2\n");
    const auto port = ConfiguredSerioPort(Settings::Get());
    ASSERT_TRUE(port.has_value());
    EXPECT_EQ(port->folder, "/srv/ports/serio0");
    EXPECT_EQ(port->device, "/dev/kbd");
    EXPECT_EQ(port->scancodes, ScancodeSet::kSet2);
  }
  ScopedTestConfig none("[hardware]\nbackend=native\n");
  EXPECT_FALSE(ConfiguredSerioPort(Settings::Get()).has_value());
  std::string warning;
  Settings::Parse("[ps2]\nscancodes=3\n", &warning);
  EXPECT_EQ(warning, "line 2: unknown scancodes \"3\"");
}

TEST_F(SerioPortTest, TheSwitchBindsSerioRawAndTheEarlierDriverAtItsEnd) {
  BoundTo("keyboard_of_another_kind");
  std::string error;
  std::unique_ptr<SerioDriverSwitch> ps2 = SerioDriverSwitch::Begin(port_, &error);
  ASSERT_NE(ps2, nullptr) << error;
  EXPECT_EQ(Drvctl(), "serio_raw") << "no line break: the kernel compares it";
  EXPECT_EQ(ps2->device(), port_.device);
  EXPECT_EQ(ps2->restore_driver(), "keyboard_of_another_kind");
  ps2.reset();
  EXPECT_EQ(Drvctl(), "keyboard_of_another_kind");
}

TEST_F(SerioPortTest, APortWithoutDriverGetsTheKeyboardDriverBack) {
  BoundTo("");
  std::string error;
  auto ps2 = SerioDriverSwitch::Begin(port_, &error);
  ASSERT_NE(ps2, nullptr) << error;
  EXPECT_TRUE(ps2->Restore());
  EXPECT_EQ(Drvctl(), "atkbd");
}

TEST_F(SerioPortTest, APortOnSerioRawAlreadyIsLeftAsItIs) {
  BoundTo("serio_raw");
  std::string error;
  auto ps2 = SerioDriverSwitch::Begin(port_, &error);
  ASSERT_NE(ps2, nullptr) << error;
  EXPECT_EQ(Drvctl(), "");
  EXPECT_EQ(ps2->restore_driver(), "");
  ps2.reset();
  EXPECT_EQ(Drvctl(), "");
}

// The raw device never came: the switch fails and the keyboard driver is
// back before Begin returns.
TEST_F(SerioPortTest, WithoutTheRawDeviceTheSwitchIsUndone) {
  fs::remove(port_.device);
  std::string error;
  EXPECT_EQ(SerioDriverSwitch::Begin(port_, &error), nullptr);
  EXPECT_EQ(error, port_.device + ": no such device");
  EXPECT_EQ(Drvctl(), "atkbd");
}

TEST_F(SerioPortTest, ASignalHandlerRestoresOnce) {
  std::string error;
  auto ps2 = SerioDriverSwitch::Begin(port_, &error);
  ASSERT_NE(ps2, nullptr) << error;
  ps2->RestoreInSignalHandler();
  EXPECT_EQ(Drvctl(), "atkbd");
  std::ofstream(port_.folder + "/drvctl") << "touched";
  ps2.reset();
  EXPECT_EQ(Drvctl(), "touched") << "restored already";
}

// The kernel lists the raw device in the port's misc folder; udev makes
// the node in /dev.
TEST_F(SerioPortTest, TheRawDeviceIsLookedUpInThePortsMiscFolder) {
  port_.device.clear();
  std::string error;
  EXPECT_EQ(SerioRawDeviceOf(port_, &error), "");
  EXPECT_EQ(error, "serio0 is driven by atkbd, not serio_raw");
  fs::create_directories(port_.folder + "/misc/serio_raw_qdv_test7");
  EXPECT_EQ(SerioRawDeviceOf(port_, &error), "");
  EXPECT_EQ(error, "/dev/serio_raw_qdv_test7: no such device (udev has not made it)");
}

TEST_F(SerioPortTest, WhatIsMissingIsSaidInWords) {
  std::string error;
  SerioPortConfig nowhere = port_;
  nowhere.folder = (root_ / "devices" / "serio9").string();
  EXPECT_EQ(SerioDriverSwitch::Begin(nowhere, &error), nullptr);
  EXPECT_EQ(error, nowhere.folder + ": no such PS/2 port");

  // Root may write any file: the refusal needs an unprivileged user.
  chmod(port_.folder.c_str(), 0755);
  chmod(root_.c_str(), 0755);
  chmod((root_ / "devices").c_str(), 0755);
  chmod((port_.folder + "/drvctl").c_str(), 0644);
  const pid_t child = fork();
  if (child == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(9);
    std::string why;
    if (SerioDriverSwitch::Begin(port_, &why) != nullptr) _exit(1);
    _exit(why == port_.folder +
                     "/drvctl: permission denied: switching the port needs "
                     "root, or the user in the group qdvd (the package's udev "
                     "rule)"
              ? 0
              : 2);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  EXPECT_EQ(Drvctl(), "") << "nothing was switched";
}

// Right after the switch the kernel's node is root's alone; udev gives it to
// the group a moment later. The switch waits for that, so an operator in the
// group opens the device on the first try.
TEST_F(SerioPortTest, TheNewRawDeviceIsWaitedForUntilUdevGivesItItsGroup) {
  OpenThePortToNobody();
  RawDeviceAsTheKernelMakesIt();
  const std::string device = port_.device;
  const pid_t operator_in_the_group = StartAsNobody([this, device] {
    SetTimeScale(5.0);  // 15 s for udev: far beyond the 0.3 s it takes here
    std::string error;
    auto ps2 = SerioDriverSwitch::Begin(port_, &error);
    if (ps2 == nullptr) return 1;
    const int fd = open(device.c_str(), O_RDWR);
    return fd >= 0 ? 0 : 2;
  });
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (Drvctl() != "serio_raw" && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // udev's moment: the group first, then the mode.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  chown(device.c_str(), 0, kNogroup);
  chmod(device.c_str(), 0660);
  EXPECT_EQ(ExitStatus(operator_in_the_group), 0)
      << "1: the switch failed, 2: the device was refused";
}

// A node given to a group the user is not in is refused at once, in the
// open's own words, not after the wait for udev.
TEST_F(SerioPortTest, ARawDeviceOfAGroupTheUserIsNotInIsRefusedAtOnce) {
  OpenThePortToNobody();
  chown(port_.device.c_str(), 0, kNogroup - 1);
  chmod(port_.device.c_str(), 0660);
  const std::string device = port_.device;
  const pid_t outsider = StartAsNobody([this, device] {
    SetTimeScale(10.0);  // a wait would take 30 s
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    auto ps2 = SerioDriverSwitch::Begin(port_, &error);
    if (ps2 == nullptr) return 1;
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(10)) return 3;
    return open(device.c_str(), O_RDWR) < 0 && errno == EACCES ? 0 : 2;
  });
  EXPECT_EQ(ExitStatus(outsider), 0)
      << "1: the switch failed, 2: the device opened, 3: it was waited for";
}

// serio_raw takes the PS/2 controller's ports only: a keyboard on a serial
// line's port (inputattach) cannot be switched to it, which a check says.
TEST_F(SerioPortTest, ThePortsTypeSaysWhetherSerioRawDrivesIt) {
  struct Case {
    const char* id_type;  // as the kernel writes it; nullptr: no such file
    std::optional<uint8_t> type;
    const char* cannot_drive;
  };
  const Case cases[] = {
      {"06\n", 0x06, ""},
      {"01\n", 0x01, ""},
      {"02\n", 0x02,
       "serio0 is a port of type 02 (a serial line); serio_raw drives only the "
       "PS/2 controller's ports (types 01 and 06)"},
      {"3f\n", 0x3F,
       "serio0 is a port of type 3f; serio_raw drives only the PS/2 "
       "controller's ports (types 01 and 06)"},
      {"x1\n", std::nullopt, ""},
      {"", std::nullopt, ""},
      {nullptr, std::nullopt, ""},
  };
  fs::create_directories(port_.folder + "/id");
  for (const Case& c : cases) {
    fs::remove(port_.folder + "/id/type");
    if (c.id_type != nullptr) std::ofstream(port_.folder + "/id/type") << c.id_type;
    const std::string label = c.id_type ? c.id_type : "(none)";
    EXPECT_EQ(SerioPortType(port_.folder), c.type) << label;
    EXPECT_EQ(SerioRawCannotDrive(port_.folder), c.cannot_drive) << label;
  }
}

TEST_F(SerioPortTest, DriverAndDescriptionAreRead) {
  EXPECT_EQ(SerioDriverOf(port_.folder), "atkbd");
  std::ofstream(port_.folder + "/description") << "i8042 KBD port\n";
  EXPECT_EQ(SerioDescriptionOf(port_.folder), "i8042 KBD port");
  BoundTo("");
  EXPECT_EQ(SerioDriverOf(port_.folder), "");
}

}  // namespace
}  // namespace platform
