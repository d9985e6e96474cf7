// The PS/2 port's driver switch on a port folder made the way sysfs shows
// one: "drvctl" (here a plain file that keeps what was written), the
// "driver" link, the "misc" folder of a port on serio_raw.
#include "platform/native/serio_port.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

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
                     "root, or the user in the group qdv (the package's udev "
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

TEST_F(SerioPortTest, DriverAndDescriptionAreRead) {
  EXPECT_EQ(SerioDriverOf(port_.folder), "atkbd");
  std::ofstream(port_.folder + "/description") << "i8042 KBD port\n";
  EXPECT_EQ(SerioDescriptionOf(port_.folder), "i8042 KBD port");
  BoundTo("");
  EXPECT_EQ(SerioDriverOf(port_.folder), "");
}

}  // namespace
}  // namespace platform
