// The PS/2 port's session on a port folder made the way sysfs shows one
// ("drvctl" a plain file keeping the last text written, the "driver" link)
// and a raw pseudo-terminal as the port's raw device.
#include "platform/ps2_session.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/clock.h"
#include "platform/scoped_test_config.h"
#include "platform/test_pty.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class Ps2SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTimeScale(0.01);
    char pattern[] = "/tmp/qdv-ps2-session-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(Port());
    std::ofstream(Port() / "drvctl");
    fs::create_symlink("../../drivers/atkbd", Port() / "driver");
    ASSERT_TRUE(keyboard_.ok() && keyboard_.MakeRaw());
    config_.emplace("[hardware]\nbackend=native\n[ps2]\nport=" + Port().string() +
                    "\ndevice=" + keyboard_.slave_path() + "\n");
  }
  void TearDown() override {
    config_.reset();
    fs::remove_all(root_);
  }

  fs::path Port() const { return root_ / "devices" / "serio0"; }
  std::string Drvctl() const {
    std::ifstream in(Port() / "drvctl");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path root_;
  TestPty keyboard_;
  std::optional<ScopedTestConfig> config_;
};

// A session started while another holds the port rides on it: the port
// goes back to the keyboard driver when the last one ends.
TEST_F(Ps2SessionTest, SessionsNestAroundOneSwitch) {
  std::string error;
  Ps2Session outer;
  ASSERT_TRUE(outer.Begin("AT / PS2", &error)) << error;
  EXPECT_TRUE(outer.active());
  EXPECT_EQ(Drvctl(), "serio_raw");
  {
    Ps2Session inner;
    ASSERT_TRUE(inner.Begin("at check", &error)) << error;
    EXPECT_TRUE(inner.active());
  }
  EXPECT_EQ(Drvctl(), "serio_raw") << "the outer session still holds the port";
  EXPECT_TRUE(outer.End());
  EXPECT_FALSE(outer.active());
  EXPECT_EQ(Drvctl(), "atkbd");
}

// Only the AT interface under the native back end reaches the PS/2 port,
// read as the interface library reads it: "AT USB" is USB to the library,
// " AT" a text it refuses; neither takes the port from the keyboard driver.
TEST_F(Ps2SessionTest, OtherInterfacesAndTheVirtualBackEndLeaveThePortAlone) {
  std::string error;
  for (const char* text : {"COM1", "USB check", "", "AT USB", " AT", " at check"}) {
    Ps2Session session;
    EXPECT_TRUE(session.Begin(text, &error)) << text;
    EXPECT_FALSE(session.active()) << text;
    EXPECT_EQ(Drvctl(), "") << '"' << text << "\" switched the port";
  }
  config_.emplace("[hardware]\nbackend=virtual\n[ps2]\nport=" + Port().string() + "\n");
  Ps2Session session;
  EXPECT_TRUE(session.Begin("AT", &error));
  EXPECT_FALSE(session.active());
  EXPECT_EQ(Drvctl(), "");
}

// A raw device that cannot be opened: the session says so and the
// keyboard driver is back.
TEST_F(Ps2SessionTest, APortThatCannotBeReachedIsGivenBack) {
  const std::string missing = (root_ / "no-such-device").string();
  config_.emplace("[hardware]\nbackend=native\n[ps2]\nport=" + Port().string() +
                  "\ndevice=" + missing + "\n");
  std::string error;
  Ps2Session session;
  EXPECT_FALSE(session.Begin("AT", &error));
  EXPECT_FALSE(session.active());
  EXPECT_EQ(error, Port().string() + ": the PS/2 keyboard cannot be reached: " + missing +
                       ": no such device");
  EXPECT_EQ(Drvctl(), "atkbd");
}

}  // namespace
}  // namespace platform
