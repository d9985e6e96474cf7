// The hardware behind one interface: chosen from the settings, replaced by
// a test's own back end, and asked for everything the host layer does with
// the keyboard's hardware.
#include "platform/hardware.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/device.h"
#include "platform/fake_hardware.h"
#include "platform/ipc.h"
#include "platform/keyboard.h"
#include "platform/ps2_session.h"
#include "platform/scoped_test_config.h"
#include "platform/serial.h"
#include "platform/test_pty.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

intptr_t PassOn(int code, uintptr_t wparam, intptr_t lparam) {
  return CallNextKeyboardHook(0, code, wparam, lparam);
}

std::string ObjectName(const char* windows_name) {
  std::string posix, error;
  EXPECT_TRUE(IpcObjectPath(windows_name, &posix, &error)) << error;
  return posix;
}

TEST(HardwareTest, TheSettingsChooseTheBackEnd) {
  {
    ScopedTestConfig native("[hardware]\nbackend=native\n");
    EXPECT_STREQ(TheHardware().name(), "native");
  }
  ScopedTestConfig defaults("");
  EXPECT_STREQ(TheHardware().name(), "virtual");
}

// Every call the host layer makes of the hardware reaches the installed
// back end; the settings' own rules stay (a mapped COM port is a device
// path whatever the hardware).
TEST(HardwareTest, AnInstalledBackEndServesEveryCall) {
  TestPty line;
  ASSERT_TRUE(line.ok());
  ScopedTestConfig config("[hardware]\nbackend=native\n[ports]\nCOM2=" + line.slave_path() +
                          "\n");
  FakeHardware fake;
  {
    ScopedHardware installed(&fake);
    EXPECT_STREQ(TheHardware().name(), "fake");

    std::string error;
    EXPECT_FALSE(Device::Open("\\\\.\\ZarnQdvDrv", &error).ok());
    EXPECT_EQ(error, "\\\\.\\ZarnQdvDrv: no such device");
    uint8_t value = 0;
    EXPECT_FALSE(ReadControllerPort(kControllerStatusPort, &value));

    EXPECT_FALSE(SerialPort::Open(1, &error).ok());
    EXPECT_NE(error.find("no such line"), std::string::npos) << error;
    EXPECT_TRUE(SerialPort::Open(2, &error).ok()) << error;

    EXPECT_EQ(ObjectName("OposSharedMemory"),
              "/qdv-" + std::to_string(geteuid()) + "-fake-OposSharedMemory");

    // The first hook starts the keystroke source, the last one stops it.
    HookHandle first = SetKeyboardHook(&PassOn);
    HookHandle second = SetKeyboardHook(&PassOn);
    EXPECT_EQ(fake.source_starts, 1);
    EXPECT_TRUE(UnhookKeyboardHook(first));
    EXPECT_EQ(fake.source_stops, 0);
    EXPECT_TRUE(UnhookKeyboardHook(second));
    EXPECT_EQ(fake.source_stops, 1);
  }
  EXPECT_STREQ(TheHardware().name(), "native") << "the chosen back end is back";
}

// The PS/2 port is held once for sessions that nest, only for the PS/2
// path, and a hold that fails says why.
TEST(HardwareTest, Ps2SessionsHoldThePortOnceAndOnlyForThePs2Path) {
  FakeHardware fake;
  ScopedHardware installed(&fake);
  std::string error;
  {
    Ps2Session outer;
    ASSERT_TRUE(outer.Begin("AT / PS2", &error));
    Ps2Session inner;
    ASSERT_TRUE(inner.Begin("at check", &error));
    EXPECT_TRUE(inner.active());
    EXPECT_TRUE(inner.End());
    EXPECT_EQ(fake.releases, 0) << "the outer session still holds the port";
  }
  EXPECT_EQ(fake.holds, 1);
  EXPECT_EQ(fake.releases, 1);

  for (const char* text : {"USB", "AT USB", " AT", "COM1", "COM2:19200,N,8 check"}) {
    Ps2Session session;
    EXPECT_TRUE(session.Begin(text, &error)) << text;
    EXPECT_FALSE(session.active()) << text;
  }
  EXPECT_EQ(fake.holds, 1);

  fake.ps2_error = "serio0: the PS/2 keyboard cannot be reached: no rights";
  Ps2Session refused;
  EXPECT_FALSE(refused.Begin("AT", &error));
  EXPECT_EQ(error, fake.ps2_error);
  EXPECT_FALSE(refused.active());
}

// Under the virtual back end each state file is a keyboard of its own, and
// its named objects are its alone: the same for every spelling of one
// file, different for another file.
TEST(HardwareTest, EachVirtualKeyboardHasNamedObjectsOfItsOwn) {
  char pattern[] = "/tmp/qdv-hardware-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path folder = pattern;
  fs::create_directories(folder / "till");
  fs::create_directory_symlink(folder / "till", folder / "linked");
  const fs::path old_folder = fs::current_path();
  fs::current_path(folder);

  auto name_for = [](const std::string& state) {
    ScopedTestConfig config("[vkbd]\nstate=" + state + "\n");
    return ObjectName("OposSharedMemory");
  };
  const std::string one = name_for((folder / "till" / "one.state").string());
  EXPECT_EQ(one.rfind("/qdv-" + std::to_string(geteuid()) + "-", 0), 0u) << one;
  EXPECT_TRUE(one.ends_with("-OposSharedMemory")) << one;
  EXPECT_NE(one, "/qdv-" + std::to_string(geteuid()) + "-OposSharedMemory");
  EXPECT_EQ(name_for("till/one.state"), one) << "a relative path";
  EXPECT_EQ(name_for((folder / "linked" / "one.state").string()), one) << "a linked folder";
  EXPECT_NE(name_for((folder / "till" / "two.state").string()), one);

  fs::current_path(old_folder);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace platform
