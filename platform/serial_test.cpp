// SerialPort over the in-process line: which back end a COM number reaches,
// what the peer sees, and the read time-out model.
#include "platform/serial.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/scoped_test_config.h"
#include "platform/test_pty.h"
#include "platform/virtual/virtual_hardware.h"

namespace platform {
namespace {

using std::chrono::milliseconds;

// The far end of the in-process line, as a keyboard on a serial cable: it
// echoes every byte the host writes, but only while the line runs at the
// baud rate and parity it answers at (any, when not set). It also types
// bytes of its own for the time-out tests. Bounded like a UART FIFO.
class EchoPeer : public SerialPeer {
 public:
  // Room in the queue towards the host. QueueLocked drops bytes beyond it without blocking or
  // reporting; the record in written_ has no such limit.
  static constexpr size_t kCapacity = 4096;

  // Tests set these three fields before opening the port, because the methods read them under
  // mutex_ while the tests write them without it.
  std::optional<uint32_t> answer_baud;
  std::optional<Parity> answer_parity;
  std::optional<int> refused_port;

  // An empty refused_port equals no number, so nothing is refused by default. A refusal returns
  // before the port is recorded, which keeps opened_ports_ to openings that succeeded. Settings go
  // back to the defaults, so a new opening does not inherit the previous one's baud rate or
  // parity.
  bool HostOpened(int port_number) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (refused_port == port_number) return false;
    opened_ports_.push_back(port_number);
    settings_ = LineSettings();
    return true;
  }
  void HostClosed() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++closes_;
  }
  // Keeps both the newest settings, against which HostWrote decides whether to echo, and the
  // history, by which a test can show that nothing arrived.
  void LineSettingsChanged(const LineSettings& settings) override {
    std::lock_guard<std::mutex> lock(mutex_);
    settings_ = settings;
    settings_seen_.push_back(settings);
  }
  // Records the bytes whether or not they are answered. With answer_baud 4800 and the line at
  // 9600, a byte lands in written_ but no echo is queued, so the host's read times out.
  void HostWrote(std::span<const uint8_t> bytes) override {
    std::lock_guard<std::mutex> lock(mutex_);
    written_.insert(written_.end(), bytes.begin(), bytes.end());
    bool answers = (!answer_baud || *answer_baud == settings_.baud_rate) &&
                   (!answer_parity || *answer_parity == settings_.parity);
    if (answers) QueueLocked(bytes);
  }
  // Waits for the first byte only, then hands over what is queued, so the count can be below the
  // buffer size and a caller wanting more must call again. No deadline means wait without limit; a
  // deadline already past makes this a poll, since the predicate is checked before giving up.
  size_t HostRead(std::span<uint8_t> buffer, WaitDeadline deadline) override {
    std::unique_lock<std::mutex> lock(mutex_);
    auto ready = [this] { return !to_host_.empty(); };
    if (!deadline) {
      arrived_.wait(lock, ready);
    } else if (!arrived_.wait_until(lock, *deadline, ready)) {
      return 0;
    }
    size_t n = std::min(buffer.size(), to_host_.size());
    std::copy_n(to_host_.begin(), n, buffer.begin());
    to_host_.erase(to_host_.begin(), to_host_.begin() + n);
    return n;
  }
  // Just the input flag has an effect here: HostWrote takes bytes at once, so no output is ever
  // pending. The flags are recorded as they came, one entry per call.
  void HostPurged(unsigned flags) override {
    std::lock_guard<std::mutex> lock(mutex_);
    purges_.push_back(flags);
    if (flags & kPurgeInput) to_host_.clear();
  }

  // Bytes the keyboard sends on its own, from any thread.
  void Type(std::vector<uint8_t> bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    QueueLocked(bytes);
  }

  // These return copies taken under the lock, so a test can look at them while another thread
  // types or the line is in use.
  LineSettings settings() { return Locked(settings_); }
  std::vector<LineSettings> settings_seen() { return Locked(settings_seen_); }
  std::vector<uint8_t> written() { return Locked(written_); }
  std::vector<unsigned> purges() { return Locked(purges_); }
  std::vector<int> opened_ports() { return Locked(opened_ports_); }
  int closes() { return Locked(closes_); }

 private:
  // The caller holds mutex_; locking it again here would be undefined, as std::mutex is not
  // recursive. Waking readers when everything was dropped does no harm, because HostRead rechecks
  // the queue.
  void QueueLocked(std::span<const uint8_t> bytes) {
    for (uint8_t b : bytes) {
      if (to_host_.size() < kCapacity) to_host_.push_back(b);
    }
    arrived_.notify_all();
  }
  // Takes the member by reference so that it is read after the lock is held; passing it by value
  // would copy it before.
  template <class T>
  T Locked(const T& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    return value;
  }

  // Guards the members below it. arrived_ is waited on with this mutex and signalled when bytes
  // are queued for the host.
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<uint8_t> to_host_;
  LineSettings settings_;
  std::vector<LineSettings> settings_seen_;
  std::vector<uint8_t> written_;
  std::vector<unsigned> purges_;
  std::vector<int> opened_ports_;
  int closes_ = 0;
};

// A wide margin for anything a loaded machine may delay.
constexpr milliseconds kSlack{1500};

// Rounds down to whole milliseconds, so rounding cannot make a read that ended too early pass a
// lower bound.
milliseconds Since(SteadyClock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(SteadyClock::now() - start);
}

// Gives a test the virtual back end, an unscaled clock and a registered EchoPeer. Both members are
// built before the constructor body runs, so the configuration is in force and peer_ exists when
// it is registered.
class SerialPortTest : public ::testing::Test {
 protected:
  SerialPortTest() : config_("[hardware]\nbackend=virtual\n") {
    SetTimeScale(1.0);
    RegisterSerialPeer(peer_);
  }
  // Also runs after tests that have already unregistered the peer or reset peer_; in the latter
  // case the pointer passed is null.
  ~SerialPortTest() override { UnregisterSerialPeer(peer_.get()); }

  // Uses EXPECT because an ASSERT cannot return from a function with a result. After a failed open
  // the test goes on with a closed port.
  SerialPort OpenCom1() {
    std::string error;
    SerialPort port = SerialPort::Open(1, &error);
    EXPECT_TRUE(port.ok()) << error;
    return port;
  }

  ScopedTestConfig config_;
  std::shared_ptr<EchoPeer> peer_ = std::make_shared<EchoPeer>();
};

TEST_F(SerialPortTest, EveryLineSettingReachesThePeer) {
  SerialPort port = OpenCom1();
  // Every field away from its default, so a field lost on the way shows.
  LineSettings set;
  set.baud_rate = 38400;
  set.data_bits = 7;
  set.parity = Parity::kMark;
  set.stop_bits = StopBits::kTwo;
  set.binary = false;
  set.parity_check = true;
  set.outx_cts_flow = true;
  set.outx_dsr_flow = true;
  set.dsr_sensitivity = true;
  set.dtr_control = DtrControl::kHandshake;
  set.rts_control = RtsControl::kToggle;
  set.out_x = true;
  set.in_x = true;
  set.error_char = true;
  set.null_strip = true;
  set.abort_on_error = true;
  ASSERT_TRUE(port.SetLineSettings(set));
  // The defaulted comparison covers all fields, so one check on the peer's side and one on the
  // read-back side are enough.
  EXPECT_EQ(set, peer_->settings());

  LineSettings read_back;
  ASSERT_TRUE(port.GetLineSettings(&read_back));
  EXPECT_EQ(set, read_back);
}

TEST_F(SerialPortTest, RefusedSettingsNeverReachThePeer) {
  SerialPort port = OpenCom1();
  struct Case {
    const char* what;
    uint32_t baud;
    uint8_t data_bits;
    StopBits stop_bits;
  };
  const Case kCases[] = {
      {"baud 0", 0, 8, StopBits::kOne},
      {"4 data bits", 9600, 4, StopBits::kOne},
      {"9 data bits", 9600, 9, StopBits::kOne},
      {"5 data bits, two stop bits", 9600, 5, StopBits::kTwo},
      {"8 data bits, 1.5 stop bits", 9600, 8, StopBits::kOneAndHalf},
  };
  for (const Case& c : kCases) {
    LineSettings s;
    s.baud_rate = c.baud;
    s.data_bits = c.data_bits;
    s.stop_bits = c.stop_bits;
    EXPECT_FALSE(port.SetLineSettings(s)) << c.what;
  }
  // Holds only if opening the port announces no settings either, since OpenCom1 ran before the
  // refused attempts.
  EXPECT_TRUE(peer_->settings_seen().empty());

  // One and a half stop bits is accepted with 5 data bits, the very length that refuses two.
  LineSettings five_and_a_half;
  five_and_a_half.data_bits = 5;
  five_and_a_half.stop_bits = StopBits::kOneAndHalf;
  EXPECT_TRUE(port.SetLineSettings(five_and_a_half));
}

// The serial transport finds a keyboard by trying line settings until its
// echo command comes back; the peer must see each setting to answer at one.
TEST_F(SerialPortTest, EchoComesBackOnlyAtThePeersBaudAndParity) {
  peer_->answer_baud = 4800;
  peer_->answer_parity = Parity::kNone;
  const struct {
    uint32_t baud;
    Parity parity;
  } kTried[] = {{9600, Parity::kEven}, {9600, Parity::kOdd},
                {9600, Parity::kNone}, {4800, Parity::kEven},
                {4800, Parity::kOdd},  {4800, Parity::kNone}};
  int answered_at = 0;
  // Reopens the port for each try, which resets the peer's settings. The first five tries each
  // wait out the 60 ms read constant; the sixth, 4800 without parity, gets its echo at i = 5, so
  // answered_at becomes 6 and ends the loop.
  for (int i = 0; i < 6 && answered_at == 0; ++i) {
    SerialPort port = OpenCom1();
    LineSettings s;
    s.baud_rate = kTried[i].baud;
    s.parity = kTried[i].parity;
    ASSERT_TRUE(port.SetLineSettings(s));
    ASSERT_TRUE(port.SetTimeouts({0, 0, 60, 0, 200}));
    size_t written = 0;
    ASSERT_TRUE(port.WriteByte(0xEE, &written));
    ASSERT_EQ(1u, written);
    uint8_t reply = 0;
    size_t count = 0;
    ASSERT_TRUE(port.ReadByte(&reply, &count));
    if (count == 1 && reply == 0xEE) answered_at = i + 1;
    EXPECT_TRUE(port.Close());
  }
  EXPECT_EQ(6, answered_at);
  EXPECT_EQ(6, peer_->closes());
  // All six bytes reached the peer, so the five silent tries were unanswered, not unsent.
  EXPECT_EQ(std::vector<uint8_t>(6, 0xEE), peer_->written());
}

// Each case starts with `waiting` bytes typed and reads `asked` bytes.
struct TimeoutCase {
  const char* what;
  Timeouts timeouts;
  size_t waiting;
  size_t asked;
  size_t expect_count;
  int expect_ms;  // the least the read must take; it may take kSlack more
};

TEST_F(SerialPortTest, ReadsFollowTheTimeoutModel) {
  // Worked totals: 2 bytes asked at {0, 50, 200} give 50 * 2 + 200 = 300 ms; 4 asked give 400 ms
  // although one byte came. The write fields are left out and so stay 0.
  const TimeoutCase kCases[] = {
      {"MAXDWORD,0,0 with nothing: at once", {kMaxDword, 0, 0}, 0, 4, 0, 0},
      {"MAXDWORD,0,0 takes what is there", {kMaxDword, 0, 0}, 2, 4, 2, 0},
      {"MAXDWORD,MAXDWORD,c with nothing waits c",
       {kMaxDword, kMaxDword, 300}, 0, 4, 0, 300},
      {"MAXDWORD,MAXDWORD,c takes what is there at once",
       {kMaxDword, kMaxDword, 3000}, 2, 4, 2, 0},
      {"MAXDWORD,0,c is no special case: total c",
       {kMaxDword, 0, 300}, 2, 4, 2, 300},
      {"total = multiplier * n + constant", {0, 50, 200}, 0, 2, 0, 300},
      {"total counts what was asked, not what came", {0, 50, 200}, 1, 4, 1,
       400},
      {"interval ends a read once bytes came", {100, 0, 0}, 2, 4, 2, 100},
      {"interval ends it before the total", {100, 0, 5000}, 2, 4, 2, 100},
      {"all zero returns when all are in", {0, 0, 0}, 4, 4, 4, 0},
      {"a full read does not wait for the total", {0, 100, 5000}, 3, 3, 3, 0},
  };
  for (const TimeoutCase& c : kCases) {
    SCOPED_TRACE(c.what);
    SerialPort port = OpenCom1();
    ASSERT_TRUE(port.SetTimeouts(c.timeouts));
    // Typed before the clock starts, so these bytes count as already arrived and any time measured
    // is the read's own waiting.
    peer_->Type(std::vector<uint8_t>(c.waiting, 0x41));
    std::vector<uint8_t> buffer(c.asked);
    // A value no case expects, so a read that fails to store its count is noticed, even where the
    // count should be 0.
    size_t count = 99;
    auto start = SteadyClock::now();
    EXPECT_TRUE(port.Read(buffer.data(), buffer.size(), &count));
    milliseconds took = Since(start);
    EXPECT_EQ(c.expect_count, count);
    EXPECT_GE(took.count(), c.expect_ms);
    EXPECT_LT(took, milliseconds(c.expect_ms) + kSlack);
    // Opening does not empty the peer's queue, so bytes a read left behind would otherwise turn up
    // in the next case.
    ASSERT_TRUE(port.Purge(kPurgeInput));
  }
}

TEST_F(SerialPortTest, FirstByteModeReturnsWhenOneByteArrives) {
  SerialPort port = OpenCom1();
  ASSERT_TRUE(port.SetTimeouts({kMaxDword, kMaxDword, 20000}));
  std::thread keyboard([this] {
    Sleep(100);
    peer_->Type({0x31});
  });
  uint8_t buffer[8] = {};
  size_t count = 0;
  auto start = SteadyClock::now();
  // An ASSERT here could leave the test before the join, and destroying a joinable std::thread
  // terminates the program.
  EXPECT_TRUE(port.Read(buffer, sizeof buffer, &count));
  keyboard.join();
  EXPECT_EQ(1u, count);
  EXPECT_EQ(0x31, buffer[0]);
  // Half the 20 s constant: finishing below it shows that the byte ended the read, not the
  // time-out.
  EXPECT_LT(Since(start), milliseconds(10000));
}

TEST_F(SerialPortTest, WithoutTimeoutsAReadWaitsForEveryByte) {
  SerialPort port = OpenCom1();
  ASSERT_TRUE(port.SetTimeouts({}));
  std::thread keyboard([this] {
    // The bytes come 50 ms apart, so the peer can hand them over one at a time and Read has to
    // keep asking until it has three.
    for (uint8_t b : {0x01, 0x02, 0x03}) {
      Sleep(50);
      peer_->Type({b});
    }
  });
  uint8_t buffer[3] = {};
  size_t count = 0;
  EXPECT_TRUE(port.Read(buffer, sizeof buffer, &count));
  keyboard.join();
  EXPECT_EQ(3u, count);
  EXPECT_EQ(0x03, buffer[2]);
}

TEST_F(SerialPortTest, TimeoutsFollowTheClockScale) {
  SerialPort port = OpenCom1();
  ASSERT_TRUE(port.SetTimeouts({0, 0, 60000}));
  // Changed after SetTimeouts, so the test passes only if the scale is applied when the read
  // waits, not when the time-outs are stored.
  SetTimeScale(0.001);  // a minute becomes 60 ms
  uint8_t byte = 0;
  size_t count = 9;
  auto start = SteadyClock::now();
  EXPECT_TRUE(port.ReadByte(&byte, &count));
  SetTimeScale(1.0);
  EXPECT_EQ(0u, count);
  EXPECT_LT(Since(start), milliseconds(60) + kSlack);
}

TEST_F(SerialPortTest, PurgeDiscardsWhatWaitsAndTellsThePeer) {
  SerialPort port = OpenCom1();
  // In this mode a read returns at once, so the empty result below comes from the purge and costs
  // no waiting.
  ASSERT_TRUE(port.SetTimeouts({kMaxDword, 0, 0}));
  peer_->Type({1, 2, 3});
  ASSERT_TRUE(port.Purge(kPurgeInput));
  ASSERT_TRUE(port.Purge(kPurgeOutput));
  uint8_t buffer[4];
  size_t count = 9;
  EXPECT_TRUE(port.Read(buffer, sizeof buffer, &count));
  EXPECT_EQ(0u, count);
  EXPECT_EQ((std::vector<unsigned>{kPurgeInput, kPurgeOutput}),
            peer_->purges());
}

TEST_F(SerialPortTest, ReadByteLeavesTheByteAloneOnATimeout) {
  SerialPort port = OpenCom1();
  ASSERT_TRUE(port.SetTimeouts({kMaxDword, 0, 0}));
  uint8_t byte = 0x5A;
  size_t count = 9;
  EXPECT_TRUE(port.ReadByte(&byte, &count));
  EXPECT_EQ(0u, count);
  EXPECT_EQ(0x5A, byte);
}

TEST_F(SerialPortTest, PortNamesReachTheLineByNumber) {
  struct Case {
    const char* name;
    int number;  // 0: fails
  };
  const Case kCases[] = {
      {"COM1", 1},      {"com7", 7},  {"\\\\.\\COM12", 12}, {"COM255", 255},
      {"COM", 0},       {"COM0", 0},  {"COM256", 0},        {"LPT1", 0},
      {"COM1:9600", 0}, {"COM 1", 0}, {"", 0},
  };
  // The port closes at the end of each pass; left open, it would make the next name fail as a line
  // already in use.
  for (const Case& c : kCases) {
    std::string error;
    SerialPort port = SerialPort::Open(c.name, &error);
    EXPECT_EQ(c.number != 0, port.ok()) << c.name << ": " << error;
    if (c.number != 0 && port.ok()) {
      EXPECT_EQ(c.number, peer_->opened_ports().back()) << c.name;
    }
  }
}

TEST_F(SerialPortTest, TheLineOpensOnceAtATime) {
  SerialPort first = OpenCom1();
  std::string error;
  // A different number fails too, because both numbers lead to the same peer and its line is held
  // by the first port.
  EXPECT_FALSE(SerialPort::Open(2, &error).ok());
  EXPECT_NE(std::string::npos, error.find("COM2")) << error;
  EXPECT_TRUE(first.Close());
  EXPECT_FALSE(first.Close());
  EXPECT_TRUE(SerialPort::Open(2).ok());
  // One close from first and one from the temporary opened on COM2, destroyed at the end of its
  // statement. The failed open and the repeated Close add none.
  EXPECT_EQ(2, peer_->closes());  // the second port closed when it went
}

TEST_F(SerialPortTest, APeerMayRefuseAPort) {
  peer_->refused_port = 3;
  EXPECT_FALSE(SerialPort::Open(3).ok());
  // Shows that a refusal leaves the line free for another port number.
  EXPECT_TRUE(SerialPort::Open(4).ok());
}

TEST_F(SerialPortTest, WithoutAPeerTheLineIsMissing) {
  UnregisterSerialPeer(peer_.get());
  std::string error;
  SerialPort port = SerialPort::Open(1, &error);
  EXPECT_FALSE(port.ok());
  EXPECT_NE(std::string::npos, error.find("no such port")) << error;
  // A closed port refuses everything instead of touching a line.
  uint8_t byte;
  LineSettings s;
  EXPECT_FALSE(port.ReadByte(&byte));
  EXPECT_FALSE(port.WriteByte(1));
  EXPECT_FALSE(port.SetLineSettings(s));
  EXPECT_FALSE(port.Purge(kPurgeInput));
}

// A keyboard that is unplugged when the host lets go of it: the peer calls
// back into the registry from inside its own method, which must not lock up.
class UnpluggingPeer : public EchoPeer {
 public:
  // The base method has released mutex_ by the time it returns, so the registry is called without
  // the peer's own lock held.
  void HostClosed() override {
    EchoPeer::HostClosed();
    UnregisterSerialPeer(this);
  }
};

TEST(SerialPeerTest, APeerMayUnregisterItselfFromItsMethods) {
  ScopedTestConfig config("[hardware]\nbackend=virtual\n");
  auto peer = std::make_shared<UnpluggingPeer>();
  RegisterSerialPeer(peer);
  SerialPort port = SerialPort::Open(1);
  ASSERT_TRUE(port.ok());
  EXPECT_TRUE(port.Close());
  EXPECT_FALSE(SerialPort::Open(1).ok());
}

TEST_F(SerialPortTest, AnOpenLineKeepsItsPeerAfterUnregister) {
  SerialPort port = OpenCom1();
  std::weak_ptr<EchoPeer> watch = peer_;
  UnregisterSerialPeer(peer_.get());
  peer_.reset();
  // With peer_ reset, the open line holds the last reference, which keeps the peer alive for the
  // write below.
  ASSERT_FALSE(watch.expired());
  EXPECT_TRUE(port.WriteByte(7));
  port.Close();
  // Close itself must let go of the peer, as port is still in scope here.
  EXPECT_TRUE(watch.expired());
}

TEST(SerialBackendTest, AMappedPortOpensItsDeviceEvenUnderVirtual) {
  TestPty pty;
  ASSERT_TRUE(pty.ok());
  // Registered as a decoy: if the mapping were ignored, the open would reach this peer and show in
  // opened_ports().
  auto peer = std::make_shared<EchoPeer>();
  RegisterSerialPeer(peer);
  {
    ScopedTestConfig config("[hardware]\nbackend=virtual\n[ports]\nCOM2=" +
                            pty.slave_path() + "\n");
    std::string error;
    SerialPort port = SerialPort::Open("COM2", &error);
    ASSERT_TRUE(port.ok()) << error;
    ASSERT_TRUE(port.WriteByte(0xEE));
    EXPECT_EQ(std::vector<uint8_t>{0xEE}, pty.Receive(1));
    EXPECT_TRUE(peer->written().empty());
    EXPECT_TRUE(peer->opened_ports().empty());
  }
  UnregisterSerialPeer(peer.get());
}

TEST(SerialBackendTest, AMappedPortThatIsMissingFails) {
  auto peer = std::make_shared<EchoPeer>();
  RegisterSerialPeer(peer);
  {
    ScopedTestConfig config("[ports]\nCOM1=/nonexistent/ttyQDV\n");
    std::string error;
    EXPECT_FALSE(SerialPort::Open(1, &error).ok());
    EXPECT_NE(std::string::npos, error.find("/nonexistent/ttyQDV")) << error;
    // A mapped device that is missing must fail outright, without falling back to the registered
    // peer.
    EXPECT_TRUE(peer->opened_ports().empty());
  }
  UnregisterSerialPeer(peer.get());
}

TEST(SerialBackendTest, AnUnmappedPortUnderNativeIsTheMatchingTtyS) {
  auto peer = std::make_shared<EchoPeer>();
  RegisterSerialPeer(peer);
  {
    ScopedTestConfig config("[hardware]\nbackend=native\n");
    std::string error;
    // No machine has 200 UARTs, so COM200 fails, naming the path it tried.
    EXPECT_FALSE(SerialPort::Open(200, &error).ok());
    EXPECT_NE(std::string::npos, error.find("/dev/ttyS199")) << error;
    EXPECT_TRUE(peer->opened_ports().empty());
  }
  UnregisterSerialPeer(peer.get());
}

TEST(SerialBackendTest, AFileThatIsNoSerialLineDoesNotOpen) {
  // /dev/null exists and can be opened and written, so a successful open of the path is not
  // enough; the device must also prove to be a terminal.
  ScopedTestConfig config("[ports]\nCOM1=/dev/null\n");
  std::string error;
  EXPECT_FALSE(SerialPort::Open(1, &error).ok());
  EXPECT_NE(std::string::npos, error.find("not a serial line")) << error;
}

}  // namespace
}  // namespace platform
