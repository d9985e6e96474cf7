// The port keeper on a port folder made the way sysfs shows one ("drvctl"
// a plain file keeping the last text written, the "driver" link), a raw
// pseudo-terminal as the port's raw device. Time is the test's own.
#include "qdvd/port_keeper.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/clock.h"
#include "platform/test_pty.h"

namespace qdvd {
namespace {

namespace fs = std::filesystem;
using platform::ScaledDuration;
using State = PortKeeper::State;

class PortKeeperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetTimeScale(1.0);
    char pattern[] = "/tmp/qdvd-port-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(Port());
    std::ofstream(Port() / "drvctl");
    DriverIs("atkbd");
    ASSERT_TRUE(keyboard_.ok() && keyboard_.MakeRaw());
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path Port() const { return root_ / "devices" / "serio0"; }
  std::string Drvctl() const {
    std::ifstream in(Port() / "drvctl");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void DriverIs(const std::string& driver) {
    fs::remove(Port() / "driver");
    fs::create_symlink("../../drivers/" + driver, Port() / "driver");
  }

  PortKeeper::Config Config(const std::string& device) const {
    platform::SerioPortConfig port;
    port.name = "serio0";
    port.folder = Port().string();
    port.device = device;
    return {port, ""};
  }

  // Moves the test's clock on by `ms` and lets the keeper do what is due.
  void Later(PortKeeper* keeper, uint32_t ms) {
    now_ += ScaledDuration(ms);
    keeper->Advance(now_);
  }

  fs::path root_;
  platform::TestPty keyboard_;
  TimePoint now_ = platform::SteadyClock::now();
};

TEST_F(PortKeeperTest, ThePortIsTakenOntoSerioRawAndGivenBack) {
  PortKeeper keeper(Config(keyboard_.slave_path()));
  keeper.Advance(now_);
  EXPECT_EQ(keeper.state(), State::kOpen);
  EXPECT_TRUE(keeper.tried());
  EXPECT_GE(keeper.fd(), 0);
  EXPECT_EQ(Drvctl(), "serio_raw");
  ASSERT_EQ(write(keeper.fd(), "\xED", 1), 1);
  EXPECT_EQ(keyboard_.Receive(1), std::vector<uint8_t>{0xED});
  std::string error;
  EXPECT_TRUE(keeper.GiveBack(&error)) << error;
  EXPECT_EQ(keeper.fd(), -1);
  EXPECT_EQ(Drvctl(), "atkbd");
}

// After a crash the port is still on serio_raw: taken as it is, and the
// keyboard driver gets it at the stop.
TEST_F(PortKeeperTest, APortOnSerioRawAlreadyIsTakenAsItIs) {
  DriverIs("serio_raw");
  PortKeeper keeper(Config(keyboard_.slave_path()));
  keeper.Advance(now_);
  EXPECT_EQ(keeper.state(), State::kOpen);
  EXPECT_EQ(Drvctl(), "") << "nothing switched";
  std::string error;
  EXPECT_TRUE(keeper.GiveBack(&error)) << error;
  EXPECT_EQ(Drvctl(), "atkbd");
}

TEST_F(PortKeeperTest, ThePortsOwnDriverIsGivenBack) {
  DriverIs("serport");
  PortKeeper keeper(Config(keyboard_.slave_path()));
  keeper.Advance(now_);
  std::string error;
  EXPECT_TRUE(keeper.GiveBack(&error)) << error;
  EXPECT_EQ(Drvctl(), "serport");
}

// The raw device udev has not made yet (or not given to the service's
// group) is tried again and again within its bound, then later still.
TEST_F(PortKeeperTest, TheRawDeviceIsWaitedForWithinItsBound) {
  const fs::path node = root_ / "serio_raw0";
  PortKeeper keeper(Config(node.string()));
  keeper.Advance(now_);
  EXPECT_EQ(keeper.state(), State::kAwaitingDevice);
  EXPECT_FALSE(keeper.tried());
  EXPECT_EQ(keeper.NextDeadline(), now_ + ScaledDuration(PortKeeper::kDevicePollMs));
  Later(&keeper, PortKeeper::kDevicePollMs);
  EXPECT_EQ(keeper.state(), State::kAwaitingDevice);
  fs::create_symlink(keyboard_.slave_path(), node);
  Later(&keeper, PortKeeper::kDevicePollMs);
  EXPECT_EQ(keeper.state(), State::kOpen);
}

TEST_F(PortKeeperTest, ADeviceThatNeverComesIsTriedAgainLater) {
  const fs::path node = root_ / "serio_raw0";
  PortKeeper keeper(Config(node.string()));
  keeper.Advance(now_);
  for (uint32_t waited = 0; waited < PortKeeper::kDeviceWaitMs; waited += PortKeeper::kDevicePollMs) {
    Later(&keeper, PortKeeper::kDevicePollMs);
  }
  EXPECT_EQ(keeper.state(), State::kWaitingToRetry);
  EXPECT_TRUE(keeper.tried());
  fs::create_symlink(keyboard_.slave_path(), node);
  Later(&keeper, PortKeeper::kRetryMs - 1);
  EXPECT_EQ(keeper.state(), State::kWaitingToRetry);
  Later(&keeper, 1);
  EXPECT_EQ(keeper.state(), State::kOpen);
}

// A raw device that hung up is looked up again; the port switched again,
// as when something bound the keyboard driver meanwhile.
TEST_F(PortKeeperTest, ALostDeviceIsTakenAgain) {
  PortKeeper keeper(Config(keyboard_.slave_path()));
  keeper.Advance(now_);
  std::ofstream(Port() / "drvctl", std::ios::trunc) << "atkbd";
  keeper.Lost("hung up", now_);
  EXPECT_EQ(keeper.state(), State::kWaitingToRetry);
  EXPECT_EQ(keeper.fd(), -1);
  Later(&keeper, PortKeeper::kDevicePollMs);
  EXPECT_EQ(keeper.state(), State::kOpen);
  EXPECT_EQ(Drvctl(), "serio_raw");
}

TEST_F(PortKeeperTest, ARefusedSwitchIsTriedAgain) {
  fs::remove(Port() / "drvctl");
  fs::create_directory(Port() / "drvctl");  // cannot be written
  PortKeeper keeper(Config(keyboard_.slave_path()));
  keeper.Advance(now_);
  EXPECT_EQ(keeper.state(), State::kWaitingToRetry);
  EXPECT_TRUE(keeper.tried());
  fs::remove(Port() / "drvctl");
  std::ofstream(Port() / "drvctl");
  Later(&keeper, PortKeeper::kRetryMs);
  EXPECT_EQ(keeper.state(), State::kOpen);
  EXPECT_EQ(Drvctl(), "serio_raw");
}

TEST_F(PortKeeperTest, WithoutThePortFolderNothingIsTaken) {
  fs::remove_all(Port());
  PortKeeper keeper(Config(keyboard_.slave_path()));
  keeper.Advance(now_);
  EXPECT_EQ(keeper.state(), State::kWaitingToRetry);
  std::string error;
  EXPECT_TRUE(keeper.GiveBack(&error)) << "nothing was taken";
}

// A stand-in raw device: opened as it is, no driver switched or given back.
TEST_F(PortKeeperTest, AStandInIsOpenedWithoutASwitch) {
  PortKeeper keeper({std::nullopt, keyboard_.slave_path()});
  keeper.Advance(now_);
  EXPECT_EQ(keeper.state(), State::kOpen);
  EXPECT_EQ(keeper.name(), keyboard_.slave_path());
  std::string error;
  EXPECT_TRUE(keeper.GiveBack(&error));
  EXPECT_EQ(Drvctl(), "");
}

}  // namespace
}  // namespace qdvd
