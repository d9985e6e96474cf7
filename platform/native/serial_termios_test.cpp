// The termios back end on a real pseudo-terminal pair: the test plays the
// far end on the master side of a pty mapped to COM5.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/scoped_test_config.h"
#include "platform/serial.h"
#include "platform/test_pty.h"

namespace platform {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kSlack{1500};

class TermiosLineTest : public ::testing::Test {
 protected:
  TermiosLineTest()
      : config_("[ports]\nCOM5=" + pty_.slave_path() + "\n") {
    SetTimeScale(1.0);
  }

  void SetUp() override {
    ASSERT_TRUE(pty_.ok());
    std::string error;
    port_ = SerialPort::Open(5, &error);
    ASSERT_TRUE(port_.ok()) << error;
  }

  // Reads `asked` bytes; returns the count and the time taken.
  size_t ReadTimed(size_t asked, milliseconds* took) {
    std::vector<uint8_t> buffer(asked);
    size_t count = 99;
    auto start = SteadyClock::now();
    EXPECT_TRUE(port_.Read(buffer.data(), buffer.size(), &count));
    *took = std::chrono::duration_cast<milliseconds>(SteadyClock::now() -
                                                     start);
    return count;
  }

  TestPty pty_;
  ScopedTestConfig config_;
  SerialPort port_;
};

TEST_F(TermiosLineTest, APtyKeepsTheBaudRateButForcesEightBitsNoParity) {
  LineSettings set;
  set.baud_rate = 19200;
  set.data_bits = 7;
  set.parity = Parity::kEven;
  set.stop_bits = StopBits::kTwo;
  set.parity_check = true;
  set.out_x = true;
  set.in_x = true;
  set.dtr_control = DtrControl::kDisable;  // a pty refuses modem control
  set.rts_control = RtsControl::kDisable;
  set.outx_dsr_flow = true;  // no termios flag: kept as set
  ASSERT_TRUE(port_.SetLineSettings(set));

  LineSettings line;
  ASSERT_TRUE(port_.GetLineSettings(&line));
  LineSettings expected = set;
  expected.data_bits = 8;
  expected.parity = Parity::kNone;
  EXPECT_EQ(expected, line);
}

// Rates without a termios constant go through the kernel's termios2 and
// read back as themselves; the bytes still pass.
TEST_F(TermiosLineTest, RatesWithoutATermiosConstantAreSetAsThey) {
  for (uint32_t rate : {14400u, 28800u, 56000u, 128000u, 9600u}) {
    LineSettings s;
    s.baud_rate = rate;
    ASSERT_TRUE(port_.SetLineSettings(s)) << rate;
    LineSettings line;
    ASSERT_TRUE(port_.GetLineSettings(&line));
    EXPECT_EQ(rate, line.baud_rate);
  }
  LineSettings s;
  s.baud_rate = 14400;
  ASSERT_TRUE(port_.SetLineSettings(s));
  ASSERT_TRUE(pty_.Send({0x55}));
  uint8_t byte = 0;
  Timeouts wait_long;
  wait_long.read_constant = 5000;
  ASSERT_TRUE(port_.SetTimeouts(wait_long));
  size_t count = 0;
  ASSERT_TRUE(port_.ReadByte(&byte, &count));
  EXPECT_EQ(1u, count);
  EXPECT_EQ(0x55, byte);
}

TEST_F(TermiosLineTest, BytesPassUnchangedBothWays) {
  // Raw mode: no echo, no CR/LF translation, no signal characters.
  const std::vector<uint8_t> kBytes = {0xEF, 0x10, '\r', '\n', 0x03, 0x00,
                                       0x7F, 0xFF, 0x11, 0x13};
  size_t written = 0;
  ASSERT_TRUE(port_.Write(kBytes.data(), kBytes.size(), &written));
  EXPECT_EQ(kBytes.size(), written);
  EXPECT_EQ(kBytes, pty_.Receive(kBytes.size()));

  ASSERT_TRUE(port_.SetTimeouts({0, 0, 10000, 0, 0}));
  ASSERT_TRUE(pty_.Send(kBytes));
  std::vector<uint8_t> got(kBytes.size());
  size_t count = 0;
  ASSERT_TRUE(port_.Read(got.data(), got.size(), &count));
  EXPECT_EQ(kBytes.size(), count);
  EXPECT_EQ(kBytes, got);
  EXPECT_TRUE(pty_.Receive(1, 50).empty());  // nothing was echoed
}

TEST_F(TermiosLineTest, ReadsFollowTheTimeoutModel) {
  struct Case {
    const char* what;
    Timeouts timeouts;
    std::vector<uint8_t> sent;  // by the far end just before the read
    size_t asked;
    size_t expect_count;
    int expect_ms;  // the least the read takes; at most kSlack more
  };
  const Case kCases[] = {
      {"MAXDWORD,0,0 with nothing: at once", {kMaxDword, 0, 0}, {}, 4, 0, 0},
      {"total 50*2+200 with nothing", {0, 50, 200}, {}, 2, 0, 300},
      {"MAXDWORD,MAXDWORD,c with nothing waits c",
       {kMaxDword, kMaxDword, 300}, {}, 4, 0, 300},
      {"MAXDWORD,MAXDWORD,c returns with the first bytes",
       {kMaxDword, kMaxDword, 20000}, {0x41}, 4, 1, 0},
      {"interval ends the read after the bytes", {100, 0, 0}, {1, 2}, 4, 2,
       100},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(port_.SetTimeouts(c.timeouts));
    if (!c.sent.empty()) {
      ASSERT_TRUE(pty_.Send(c.sent));
    }
    milliseconds took;
    EXPECT_EQ(c.expect_count, ReadTimed(c.asked, &took));
    EXPECT_GE(took.count(), c.expect_ms);
    EXPECT_LT(took, milliseconds(c.expect_ms) + kSlack);
  }
}

TEST_F(TermiosLineTest, TheIntervalRestartsAfterEachByte) {
  // From the first byte to the last is more than one interval (1800 ms),
  // each gap (600 ms) is well inside it.
  ASSERT_TRUE(port_.SetTimeouts({1500, 0, 0}));
  std::thread keyboard([this] {
    for (uint8_t b : {1, 2, 3, 4}) {
      Sleep(600);
      pty_.Send({b});
    }
  });
  milliseconds took;
  EXPECT_EQ(4u, ReadTimed(4, &took));
  keyboard.join();
}

TEST_F(TermiosLineTest, PurgeDiscardsWhatArrived) {
  ASSERT_TRUE(port_.SetTimeouts({0, 0, 10000}));
  ASSERT_TRUE(pty_.Send({1, 2, 3, 4}));
  uint8_t first = 0;
  size_t count = 0;
  // Once the first byte is read the others are in the line's buffer.
  ASSERT_TRUE(port_.ReadByte(&first, &count));
  ASSERT_EQ(1u, count);
  ASSERT_TRUE(port_.Purge(kPurgeInput | kPurgeOutput));

  ASSERT_TRUE(port_.SetTimeouts({kMaxDword, 0, 0}));
  milliseconds took;
  EXPECT_EQ(0u, ReadTimed(4, &took));
}

TEST_F(TermiosLineTest, AWriteEndsAtItsTimeoutWhenTheFarEndStopsReading) {
  ASSERT_TRUE(port_.SetTimeouts({0, 0, 0, 0, 300}));
  // Far more than the pty buffers hold, and the test reads none of it.
  std::vector<uint8_t> flood(4 << 20, 0x55);
  size_t written = 0;
  auto start = SteadyClock::now();
  ASSERT_TRUE(port_.Write(flood.data(), flood.size(), &written));
  auto took = SteadyClock::now() - start;
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, flood.size());
  EXPECT_GE(took, milliseconds(300));
  EXPECT_LT(took, milliseconds(300) + kSlack);
}

TEST_F(TermiosLineTest, AHungUpLineFailsReadsAndWrites) {
  ASSERT_TRUE(port_.SetTimeouts({0, 0, 1000, 0, 1000}));
  pty_.HangUp();
  uint8_t byte;
  EXPECT_FALSE(port_.ReadByte(&byte));
  EXPECT_FALSE(port_.WriteByte(1));
}

TEST_F(TermiosLineTest, ThePortOpensOnceAtATime) {
  std::string error;
  EXPECT_FALSE(SerialPort::Open(5, &error).ok());
  EXPECT_EQ("COM5: " + pty_.slave_path() + ": in use by another program",
            error);
  EXPECT_EQ(error, LastSerialOpenFailure());
  EXPECT_TRUE(port_.Close());
  EXPECT_TRUE(SerialPort::Open(5, &error).ok()) << error;
  EXPECT_EQ("", LastSerialOpenFailure());
}

// What the user is told when a mapped port cannot be opened: the path and
// what to do about it.
TEST(SerialOpenFailureTest, SaysWhyAMappedPortCannotBeOpened) {
  TestPty pty;
  ASSERT_TRUE(pty.ok());
  ScopedTestConfig config("[ports]\nCOM2=/dev/qdv-no-such-port\nCOM3=" +
                          pty.slave_path() + "\n");
  std::string error;
  EXPECT_FALSE(SerialPort::Open(2, &error).ok());
  EXPECT_EQ("COM2: /dev/qdv-no-such-port: no such device", error);

  // Root may open any device: the refusal needs an unprivileged user, whom
  // only root can become.
  if (geteuid() != 0) GTEST_SKIP() << "refusing a port needs a test run as root";
  ASSERT_EQ(0, chmod(pty.slave_path().c_str(), 0620));
  const pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(9);
    std::string why;
    if (SerialPort::Open(3, &why).ok()) _exit(1);
    // A pseudo-terminal is its owner's (mode 0620, the group tty may only
    // write): joining a group would not help.
    const bool told = why == "COM3: " + pty.slave_path() +
                                 ": permission denied: no group of users may "
                                 "open it (owner root, mode 0620): a udev rule "
                                 "can give it to the group dialout";
    _exit(told ? 0 : 2);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
}

}  // namespace
}  // namespace platform
