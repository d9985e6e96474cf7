// The keyboard service qdvd end to end, as a process on stand-ins that
// speak the real devices' formats (tests/qdvd_on_stand_ins.h): the POS
// keyboard is `qdv-vkbd serve --pty --attachment ps2`, or a raw
// pseudo-terminal the test plays byte by byte where it must type what the
// virtual keyboard does not (a key held, a reset); the system keyboard is a
// socket taking struct input_event records; the programs are clients of
// the test speaking common/qdvd_protocol.h over the service's socket.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/qdvd_protocol.h"
#include "platform/native/service_socket.h"
#include "platform/test_pty.h"
#include "qdvc32/test_util.h"
#include "tests/as_nobody.h"
#include "tests/qdvd_on_stand_ins.h"
#include "tests/running_program.h"

namespace {

namespace fs = std::filesystem;
using qdv_test::Contains;
using qdv_test::QdvdOnStandIns;
using qdv_test::RunningProgram;
using qdv_test::SystemKey;
using qdv_test::SystemKeyboardStandIn;
using qdvd::Message;
using qdvd::MessageType;
using qdvd::Status;
using Keys = std::vector<SystemKey>;

const fs::path kQdvd = QDV_QDVD_PROGRAM;
const fs::path kVkbd = QDV_VKBD_PROGRAM;

// The service's bounds at their full length, so that only a test stalled
// for a second misses a verdict; a test that waits for a bound to pass
// shortens them.
constexpr double kShortened = 0.25;
constexpr int kPatienceMs = 20000;
// How long a test listens to be sure nothing more comes.
constexpr int kQuietMs = 400;

Message Of(MessageType type) {
  Message message{};
  message.type = type;
  return message;
}

// A program of the till, as the test plays it.
class Program {
 public:
  explicit Program(const fs::path& socket) {
    fd_ = platform::ConnectToService(socket.string(), 5000, &error_);
  }
  ~Program() {
    if (fd_ >= 0) close(fd_);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  int fd() const { return fd_; }
  const std::string& error() const { return error_; }

  bool Put(const Message& message) {
    return send(fd_, &message, sizeof message, MSG_NOSIGNAL) ==
           static_cast<ssize_t>(sizeof message);
  }

  // The next message; none when nothing came in time or the service closed
  // the connection (closed() says which).
  std::optional<Message> Next(int ms = kPatienceMs) {
    pollfd p = {fd_, POLLIN, 0};
    if (poll(&p, 1, ms) != 1) return std::nullopt;
    Message message;
    const ssize_t n = recv(fd_, &message, sizeof message, 0);
    // Closed with our message unread, the connection is reset.
    if (n == 0 || (n < 0 && errno == ECONNRESET)) closed_ = true;
    if (n != static_cast<ssize_t>(sizeof message)) return std::nullopt;
    return message;
  }
  bool closed() const { return closed_; }

  // The next reply (no kKey); keys that come meanwhile are kept for
  // NextKey.
  std::optional<Message> Reply(int ms = kPatienceMs) {
    while (std::optional<Message> m = Next(ms)) {
      if (m->type != MessageType::kKey) return m;
      keys_.push_back(*m);
    }
    return std::nullopt;
  }
  std::optional<Message> NextKey(int ms = kPatienceMs) {
    if (!keys_.empty()) {
      const Message key = keys_.front();
      keys_.erase(keys_.begin());
      return key;
    }
    std::optional<Message> m = Next(ms);
    if (m && m->type != MessageType::kKey) return std::nullopt;
    return m;
  }

  std::optional<Message> Hello(uint32_t version = qdvd::kVersion) {
    Message hello = Of(MessageType::kHello);
    hello.version = version;
    if (!Put(hello)) return std::nullopt;
    return Reply();
  }
  // kSend: the answer's status, its byte in *answer.
  std::optional<Status> Send(uint8_t byte, uint8_t* answer = nullptr) {
    Message send = Of(MessageType::kSend);
    send.byte = byte;
    if (!Put(send)) return std::nullopt;
    const std::optional<Message> reply = Reply();
    if (!reply || reply->type != MessageType::kAnswer) return std::nullopt;
    if (answer != nullptr) *answer = reply->byte;
    return static_cast<Status>(reply->status);
  }
  std::optional<Status> Hold() {
    if (!Put(Of(MessageType::kHold))) return std::nullopt;
    const std::optional<Message> reply = Reply();
    if (!reply || reply->type != MessageType::kHeld) return std::nullopt;
    return static_cast<Status>(reply->status);
  }
  void Release() { Put(Of(MessageType::kRelease)); }
  // kWatchKeys, then a kStatus answered: the service has taken it, so the
  // order of two programs' watching is the order the test gave.
  void Watch(bool on = true) {
    Message watch = Of(MessageType::kWatchKeys);
    watch.status = on ? 1 : 0;
    Put(watch);
    AskStatus();
  }
  void Verdict(const Message& key, qdvd::Verdict verdict) {
    Message answer = Of(MessageType::kVerdict);
    answer.sequence = key.sequence;
    answer.status = static_cast<uint8_t>(verdict);
    Put(answer);
  }
  std::optional<Message> AskStatus() {
    if (!Put(Of(MessageType::kStatus))) return std::nullopt;
    return Reply();
  }

 private:
  int fd_ = -1;
  std::string error_;
  bool closed_ = false;
  std::vector<Message> keys_;
};

SystemKey KeyOf(const Message& key) { return {key.key, key.value}; }

// The PS/2 keyboard as the test plays it: a raw pseudo-terminal behind a
// link the service opens as the port's raw device.
class PlayedKeyboard {
 public:
  explicit PlayedKeyboard(fs::path link) : link_(std::move(link)) { Plug(); }

  // A new keyboard at the same link (the node udev makes anew).
  void Plug() {
    pty_ = std::make_unique<platform::TestPty>();
    pty_->MakeRaw();
    fs::remove(link_);
    fs::create_symlink(pty_->slave_path(), link_);
  }
  // The node goes first, so the service never opens another's terminal of
  // the same number.
  void Unplug() {
    fs::remove(link_);
    pty_->HangUp();
  }

  // The next byte the service sends is `expected`; the keyboard answers it.
  ::testing::AssertionResult Answers(uint8_t expected, uint8_t answer = 0xFA) {
    const std::vector<uint8_t> got = pty_->Receive(1);
    if (got != std::vector<uint8_t>{expected}) {
      return ::testing::AssertionFailure()
             << "the keyboard got " << (got.empty() ? -1 : got[0]) << ", not "
             << static_cast<int>(expected);
    }
    pty_->Send({answer});
    return ::testing::AssertionSuccess();
  }
  // The keyboard was set to `lights` (ED and the lights byte).
  ::testing::AssertionResult LightsSet(uint8_t lights) {
    ::testing::AssertionResult ed = Answers(0xED);
    return ed ? Answers(lights) : ed;
  }
  bool NothingCame() { return pty_->Receive(1, kQuietMs).empty(); }
  void Type(const std::vector<uint8_t>& bytes) { pty_->Send(bytes); }

  const fs::path& link() const { return link_; }

 private:
  fs::path link_;
  std::unique_ptr<platform::TestPty> pty_;
};

class QdvdTest : public ::testing::Test {
 protected:
  QdvdTest() {
    fs::create_directories(PortFolder());
    std::ofstream(PortFolder() / "drvctl");
    DriverIs("atkbd");
    Configure("");
  }
  ~QdvdTest() override {
    service_.reset();
    if (keyboard_) keyboard_->Stop(SIGTERM);
  }

  fs::path Path(const std::string& name) const { return scratch_ / name; }
  fs::path PortFolder() const { return Path("devices") / "serio0"; }
  fs::path Link() const { return Path("serio_raw0"); }
  fs::path Socket() const { return QdvdOnStandIns::SocketPath(scratch_.path()); }
  std::string Drvctl() const {
    std::ifstream in(PortFolder() / "drvctl");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void DriverIs(const std::string& driver) {
    fs::remove(PortFolder() / "driver");
    fs::create_symlink("../../drivers/" + driver, PortFolder() / "driver");
  }

  // qdv.ini: the virtual keyboard's state, and `ps2` lines of [ps2].
  void Configure(const std::string& ps2) {
    std::ofstream(Path("qdv.ini"), std::ios::trunc)
        << "[vkbd]\nstate=" << Path("vkbd.state").string() << "\n[ps2]\n" << ps2;
  }
  // [ps2] naming the port folder and its raw device, the link.
  void ConfigurePort(const std::string& more = "") {
    Configure("port=" + PortFolder().string() + "\ndevice=" + Link().string() + "\n" + more);
  }
  std::vector<std::string> Environment() const {
    return {"QDV_CONFIG=" + Path("qdv.ini").string(),
            "QDV_TIME_SCALE=" + std::to_string(scale_), "PATH=/usr/bin:/bin",
            "HOME=" + scratch_.path().string()};
  }

  // The virtual keyboard behind the link.
  void ServeKeyboard(const std::vector<std::string>& options = {}) {
    std::vector<std::string> args = {"serve", "--pty", "--attachment", "ps2", "--link",
                                     Link().string()};
    args.insert(args.end(), options.begin(), options.end());
    keyboard_ = std::make_unique<RunningProgram>(kVkbd, args, Environment(), scratch_.path());
    const std::optional<std::string> terminal = keyboard_->NextLine();
    ASSERT_TRUE(terminal && terminal->rfind("/dev/pts/", 0) == 0) << keyboard_->Errors();
  }

  // The service, the system keyboard's stand-in its system keyboard;
  // `raw_device`: the link as --raw-device, else as [ps2] of qdv.ini.
  void StartService(bool raw_device = true, std::vector<std::string> args = {}) {
    system_ = std::make_unique<SystemKeyboardStandIn>(Path("system.sock"));
    args.push_back("--system-keyboard");
    args.push_back(system_->path().string());
    if (raw_device) {
      args.push_back("--raw-device");
      args.push_back(Link().string());
    }
    service_ = std::make_unique<QdvdOnStandIns>(kQdvd, args, Environment(), scratch_.path());
    ASSERT_TRUE(service_->ready()) << service_->Log();
  }

  // A program that said kHello and was welcomed.
  std::unique_ptr<Program> Connect() {
    auto program = std::make_unique<Program>(Socket());
    EXPECT_GE(program->fd(), 0) << program->error();
    const std::optional<Message> welcome = program->Hello();
    EXPECT_TRUE(welcome && welcome->type == MessageType::kWelcome) << service_->Log();
    return program;
  }

  // Signals the service and waits for its end: its exit status.
  int StopService(int signal = SIGTERM) { return service_->process().Stop(signal); }

  qdvc32::testing::ScratchFolder scratch_;
  double scale_ = 1.0;
  std::unique_ptr<RunningProgram> keyboard_;
  std::unique_ptr<SystemKeyboardStandIn> system_;
  std::unique_ptr<QdvdOnStandIns> service_;
};

// ---- Bytes and the keyboard's answers --------------------------------------

// The mode probe EF 00: each byte gets the keyboard's FA, and the key the
// keyboard types in reply comes to the program that watches keys.
TEST_F(QdvdTest, ABytesAnswerAndTheTypedReplyComeToTheProgram) {
  ServeKeyboard();
  StartService();
  Program program(Socket());
  const std::optional<Message> welcome = program.Hello();
  ASSERT_TRUE(welcome);
  EXPECT_EQ(welcome->type, MessageType::kWelcome);
  EXPECT_EQ(welcome->version, qdvd::kVersion);
  EXPECT_EQ(welcome->byte, 1) << "scancode set";
  EXPECT_EQ(std::string(welcome->port), Link().string());

  program.Watch();
  uint8_t answer = 0;
  EXPECT_EQ(program.Send(0xEF, &answer), Status::kOk);
  EXPECT_EQ(answer, 0xFA);
  EXPECT_EQ(program.Send(0x00, &answer), Status::kOk);
  EXPECT_EQ(answer, 0xFA);
  const std::optional<Message> press = program.NextKey();
  ASSERT_TRUE(press) << service_->Log();
  ASSERT_EQ(press->count, 1);
  EXPECT_TRUE(press->bytes[0] == 0x30 || press->bytes[0] == 0x31) << int{press->bytes[0]};
  EXPECT_EQ(press->value, 1);
  EXPECT_EQ(press->key, press->bytes[0] == 0x30 ? KEY_B : KEY_N);
  program.Verdict(*press, qdvd::Verdict::kSwallowed);
  const std::optional<Message> release = program.NextKey();
  ASSERT_TRUE(release);
  EXPECT_EQ(release->bytes[0], press->bytes[0] | 0x80);
  EXPECT_EQ(release->sequence, press->sequence + 1);
  program.Verdict(*release, qdvd::Verdict::kSwallowed);

  EXPECT_EQ(program.Send(0xEE, &answer), Status::kOk);
  EXPECT_EQ(answer, 0xEE) << "the echo";
  EXPECT_EQ(system_->Keys(1, kQuietMs), Keys{}) << "the reply was swallowed";
}

// A port without the controller's translation: the keyboard's set 2 is
// read as set 1, and the program sees set-1 bytes.
TEST_F(QdvdTest, AKeyboardInSetTwoIsReadAsSetOne) {
  Configure("scancodes=2\n");
  ServeKeyboard({"--scancodes", "2"});
  StartService();
  std::unique_ptr<Program> program = Connect();
  program->Watch();
  EXPECT_EQ(program->Send(0xEF), Status::kOk);
  EXPECT_EQ(program->Send(0x00), Status::kOk);
  const std::optional<Message> press = program->NextKey();
  ASSERT_TRUE(press);
  EXPECT_TRUE(press->bytes[0] == 0x30 || press->bytes[0] == 0x31) << int{press->bytes[0]};
  const std::optional<Message> status = program->AskStatus();
  ASSERT_TRUE(status && status->type == MessageType::kStatusReport);
  EXPECT_EQ(status->byte, 2);
}

// ---- The key chain -----------------------------------------------------------

// The keyboard types its version string. The newest watcher sees every key
// first and swallows the Shift keys; the older one sees the rest in the same
// order and swallows the V; the system keyboard gets what neither swallowed,
// in typing order, each event reported.
TEST_F(QdvdTest, KeysGoToTheNewestWatcherFirstAndTheRestToTheSystemInOrder) {
  ServeKeyboard();
  StartService();
  std::unique_ptr<Program> older = Connect();
  std::unique_ptr<Program> newer = Connect();
  older->Watch();
  newer->Watch();
  EXPECT_EQ(newer->Send(0xEF), Status::kOk);
  EXPECT_EQ(newer->Send(0x10), Status::kOk);

  // The string ends in "00": its last event is the second 0's release.
  Keys newer_saw, older_saw;
  int zeros_released = 0;
  while (zeros_released < 2) {
    std::optional<Message> key = newer->NextKey();
    ASSERT_TRUE(key) << service_->Log();
    newer_saw.push_back(KeyOf(*key));
    if (key->key == KEY_0 && key->value == 0) ++zeros_released;
    const bool shift = key->key == KEY_LEFTSHIFT || key->key == KEY_RIGHTSHIFT;
    newer->Verdict(*key, shift ? qdvd::Verdict::kSwallowed : qdvd::Verdict::kPassed);
    if (shift) continue;
    key = older->NextKey();
    ASSERT_TRUE(key);
    older_saw.push_back(KeyOf(*key));
    older->Verdict(*key, key->key == KEY_V ? qdvd::Verdict::kSwallowed : qdvd::Verdict::kPassed);
  }
  EXPECT_FALSE(newer->NextKey(kQuietMs)) << "nothing more";
  Keys expected_older, expected_system;
  for (const SystemKey& k : newer_saw) {
    if (k.code == KEY_LEFTSHIFT || k.code == KEY_RIGHTSHIFT) continue;
    expected_older.push_back(k);
    if (k.code != KEY_V) expected_system.push_back(k);
  }
  EXPECT_EQ(older_saw, expected_older);
  EXPECT_EQ(system_->Keys(expected_system.size()), expected_system);
  EXPECT_EQ(system_->Keys(1, kQuietMs), Keys{});
  // "QDV VKBD V1.00": the presses that are no Shift.
  Keys presses;
  for (const SystemKey& k : expected_older) {
    if (k.value == 1) presses.push_back(k);
  }
  const Keys typed = {{KEY_Q, 1},     {KEY_D, 1}, {KEY_V, 1}, {KEY_SPACE, 1}, {KEY_V, 1},
                      {KEY_K, 1},     {KEY_B, 1}, {KEY_D, 1}, {KEY_SPACE, 1}, {KEY_V, 1},
                      {KEY_1, 1},     {KEY_DOT, 1}, {KEY_0, 1}, {KEY_0, 1}};
  EXPECT_EQ(presses, typed);
}

// With nobody watching, keys go straight on.
TEST_F(QdvdTest, WithoutWatchersKeysGoStraightToTheSystem) {
  ServeKeyboard();
  StartService();
  std::unique_ptr<Program> program = Connect();
  EXPECT_EQ(program->Send(0xEF), Status::kOk);
  EXPECT_EQ(program->Send(0x00), Status::kOk);
  const Keys keys = system_->Keys(2);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].value, 1);
  EXPECT_EQ(keys[1], (SystemKey{keys[0].code, 0}));
}

// A watcher that gives no verdict costs the first key its bound, then is
// not waited for, though still told every key (to read when it runs
// again); it never holds up another program's bytes.
TEST_F(QdvdTest, AStalledWatcherHoldsUpNobody) {
  ServeKeyboard();
  StartService();
  std::unique_ptr<Program> working = Connect();
  working->Watch();
  std::unique_ptr<Program> stalled = Connect();
  stalled->Watch();
  EXPECT_EQ(working->Send(0xEF), Status::kOk);
  EXPECT_EQ(working->Send(0x00), Status::kOk);
  for (int i = 0; i < 2; ++i) {
    const std::optional<Message> key = working->NextKey();
    ASSERT_TRUE(key) << "key " << i;
    working->Verdict(*key, qdvd::Verdict::kPassed);
  }
  EXPECT_EQ(system_->Keys(2).size(), 2u);
  const std::optional<Message> first = stalled->NextKey(kQuietMs);
  ASSERT_TRUE(first) << "offered the first key";
  const std::optional<Message> second = stalled->NextKey(kQuietMs);
  ASSERT_TRUE(second) << "told the second, not waited for";
  EXPECT_EQ(second->sequence, first->sequence + 1);
  EXPECT_FALSE(stalled->NextKey(kQuietMs)) << "nothing more";
}

// ---- Holds -------------------------------------------------------------------

TEST_F(QdvdTest, WhileAProgramHoldsTheKeyboardOthersWaitTheirBound) {
  scale_ = kShortened;
  ServeKeyboard();
  StartService();
  std::unique_ptr<Program> holder = Connect();
  holder->Watch();
  std::unique_ptr<Program> other = Connect();
  other->Watch();
  ASSERT_EQ(holder->Hold(), Status::kOk);

  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(other->Send(0xEE), Status::kBusy);
  const auto waited = std::chrono::steady_clock::now() - asked;
  EXPECT_GE(waited, std::chrono::milliseconds(static_cast<int>(qdvd::kHeldWaitMs * kShortened / 2)));
  EXPECT_EQ(other->Hold(), Status::kBusy);

  const std::optional<Message> status = other->AskStatus();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->programs, 2);
  EXPECT_EQ(status->watchers, 2);
  EXPECT_EQ(status->holder, getpid());
  EXPECT_EQ(std::string(status->port), Link().string());

  holder->Release();
  uint8_t answer = 0;
  EXPECT_EQ(other->Send(0xEE, &answer), Status::kOk);
  EXPECT_EQ(answer, 0xEE);
}

// The holder is the older watcher, yet is offered its typed reply first:
// it swallows it, and the newer watcher never sees it.
TEST_F(QdvdTest, TheHolderIsOfferedTheKeysFirst) {
  ServeKeyboard();
  StartService();
  std::unique_ptr<Program> holder = Connect();
  holder->Watch();
  std::unique_ptr<Program> other = Connect();
  other->Watch();
  ASSERT_EQ(holder->Hold(), Status::kOk);
  EXPECT_EQ(holder->Send(0xEF), Status::kOk);
  EXPECT_EQ(holder->Send(0x00), Status::kOk);
  for (int i = 0; i < 2; ++i) {
    const std::optional<Message> key = holder->NextKey();
    ASSERT_TRUE(key) << "key " << i;
    holder->Verdict(*key, qdvd::Verdict::kSwallowed);
  }
  holder->Release();
  EXPECT_EQ(other->Send(0xEE), Status::kOk);
  EXPECT_FALSE(other->NextKey(kQuietMs));
  EXPECT_EQ(system_->Keys(1, kQuietMs), Keys{});
}

TEST_F(QdvdTest, AHoldEndsWithItsConnection) {
  ServeKeyboard();
  StartService();
  auto holder = Connect();
  std::unique_ptr<Program> other = Connect();
  ASSERT_EQ(holder->Hold(), Status::kOk);
  Message send = Of(MessageType::kSend);
  send.byte = 0xEE;
  ASSERT_TRUE(other->Put(send));
  holder.reset();
  const std::optional<Message> reply = other->Reply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, static_cast<uint8_t>(Status::kOk));
  EXPECT_EQ(reply->byte, 0xEE);
  EXPECT_TRUE(Contains(service_->Log(), "the keyboard is held no longer")) << service_->Log();
}

// ---- Programs that break the protocol, and strangers --------------------------

TEST_F(QdvdTest, AProgramThatBreaksTheProtocolIsDisconnectedAlone) {
  ServeKeyboard();
  StartService();
  std::unique_ptr<Program> good = Connect();

  Program short_message(Socket());
  const char bytes[10] = {2};
  ASSERT_EQ(send(short_message.fd(), bytes, sizeof bytes, 0), 10);
  Program no_hello(Socket());
  no_hello.Put(Of(MessageType::kStatus));
  Program unknown(Socket());
  ASSERT_TRUE(unknown.Hello());
  unknown.Put(Of(MessageType::kWelcome));
  Program other_version(Socket());
  const std::optional<Message> welcome = other_version.Hello(qdvd::kVersion + 1);
  ASSERT_TRUE(welcome);
  EXPECT_EQ(welcome->version, qdvd::kVersion) << "the service's own";

  for (Program* p : {&short_message, &no_hello, &unknown, &other_version}) {
    EXPECT_FALSE(p->Next());
    EXPECT_TRUE(p->closed());
  }
  EXPECT_EQ(good->Send(0xEE), Status::kOk);
}

TEST_F(QdvdTest, AProgramOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can connect as another user";
  chmod(scratch_.path().c_str(), 0755);
  if (std::optional<std::string> why = qdv_test::NobodyCannotReach(scratch_.path())) {
    GTEST_SKIP() << *why;
  }
  ServeKeyboard();
  StartService();
  chmod(Socket().c_str(), 0666);  // the kernel lets nobody in: the service must not
  const pid_t child = fork();
  if (child == 0) {
    if (!qdv_test::BecomeNobody()) _exit(9);
    Program stranger(Socket());
    if (stranger.fd() < 0) _exit(8);
    stranger.Hello();
    _exit(stranger.closed() ? 0 : 7);
  }
  EXPECT_EQ(qdv_test::program_run_detail::ExitStatusOf(child), 0);
  // The service says so in its log, which it may write a moment after it
  // closed the connection.
  const std::string refused =
      "refused the program of pid " + std::to_string(child) + ", uid 65534";
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!Contains(service_->Log(), refused) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(Contains(service_->Log(), refused)) << service_->Log();
  std::unique_ptr<Program> root = Connect();
  EXPECT_EQ(root->Send(0xEE), Status::kOk);
}

TEST_F(QdvdTest, ProgramsBeyondTheBoundAreRefused) {
  ServeKeyboard();
  StartService();
  std::vector<std::unique_ptr<Program>> programs;
  for (size_t i = 0; i < 64; ++i) programs.push_back(Connect());
  Program one_too_many(Socket());
  one_too_many.Hello();
  EXPECT_TRUE(one_too_many.closed());
  EXPECT_TRUE(Contains(service_->Log(), "64 programs are connected already"));
  programs.pop_back();
  for (int tries = 0; tries < 1000; ++tries) {  // until the service saw it go
    const std::optional<Message> status = programs.front()->AskStatus();
    ASSERT_TRUE(status);
    if (status->programs == 63) break;
  }
  std::unique_ptr<Program> next = Connect();
  EXPECT_EQ(next->Send(0xEE), Status::kOk);
}

// ---- The keyboard played by the test: held keys, lights, resets, loss -------

TEST_F(QdvdTest, SigtermReleasesTheKeysDownAndGivesThePortBack) {
  ConfigurePort();
  PlayedKeyboard keyboard(Link());
  StartService(/*raw_device=*/false);
  EXPECT_TRUE(keyboard.LightsSet(0x00)) << "the keyboard taken up";
  EXPECT_EQ(Drvctl(), "serio_raw");
  keyboard.Type({0x1E, 0xE0, 0x48});
  EXPECT_EQ(system_->Keys(2), (Keys{{KEY_A, 1}, {KEY_UP, 1}}));
  EXPECT_EQ(StopService(SIGTERM), 0);
  EXPECT_EQ(system_->Keys(3, kQuietMs), (Keys{{KEY_A, 0}, {KEY_UP, 0}}));
  EXPECT_TRUE(system_->ClosedByTheService());
  EXPECT_EQ(Drvctl(), "atkbd");
  EXPECT_FALSE(fs::exists(Socket()));
  const std::string log = service_->Log();
  EXPECT_TRUE(Contains(log, "serio0: taken from atkbd onto serio_raw")) << log;
  EXPECT_TRUE(Contains(log, "serio0: given back to atkbd")) << log;
}

TEST_F(QdvdTest, TheSystemsLockLightsGoToTheKeyboard) {
  PlayedKeyboard keyboard(Link());
  StartService();
  EXPECT_TRUE(keyboard.LightsSet(0x00));
  ASSERT_TRUE(system_->SetLight(LED_NUML, true));
  EXPECT_TRUE(keyboard.LightsSet(0x02));
  ASSERT_TRUE(system_->SetLight(LED_CAPSL, true));
  EXPECT_TRUE(keyboard.LightsSet(0x06));
}

// AA: a reset, unless it is the left Shift's break; a reset releases the
// keys down and the lights are set again.
TEST_F(QdvdTest, AKeyboardThatResetsIsTakenUpAgain) {
  PlayedKeyboard keyboard(Link());
  StartService();
  EXPECT_TRUE(keyboard.LightsSet(0x00));
  ASSERT_TRUE(system_->SetLight(LED_NUML, true));
  EXPECT_TRUE(keyboard.LightsSet(0x02));

  keyboard.Type({0x2A, 0xAA});
  EXPECT_EQ(system_->Keys(2), (Keys{{KEY_LEFTSHIFT, 1}, {KEY_LEFTSHIFT, 0}}));
  EXPECT_TRUE(keyboard.NothingCame()) << "the left Shift's break is no reset";

  keyboard.Type({0x1E, 0xAA});
  EXPECT_EQ(system_->Keys(2), (Keys{{KEY_A, 1}, {KEY_A, 0}}));
  EXPECT_TRUE(keyboard.LightsSet(0x02));
  EXPECT_TRUE(Contains(service_->Log(), "the keyboard reset")) << service_->Log();
}

// A raw device that hangs up: its keys come up, bytes are answered "no
// keyboard", and the device is looked for until it is there again.
TEST_F(QdvdTest, AKeyboardThatGoesIsLookedForAgain) {
  PlayedKeyboard keyboard(Link());
  StartService();
  EXPECT_TRUE(keyboard.LightsSet(0x00));
  std::unique_ptr<Program> program = Connect();
  keyboard.Type({0x1E});
  EXPECT_EQ(system_->Keys(1), (Keys{{KEY_A, 1}}));

  keyboard.Unplug();
  EXPECT_EQ(system_->Keys(1), (Keys{{KEY_A, 0}}));
  EXPECT_EQ(program->Send(0xEE), Status::kNoKeyboard);

  keyboard.Plug();
  EXPECT_TRUE(keyboard.LightsSet(0x00)) << service_->Log();
  Message send = Of(MessageType::kSend);
  send.byte = 0xEE;
  ASSERT_TRUE(program->Put(send));
  EXPECT_TRUE(keyboard.Answers(0xEE, 0xEE));
  const std::optional<Message> reply = program->Reply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, static_cast<uint8_t>(Status::kOk));
  EXPECT_EQ(reply->byte, 0xEE);
}

// ---- After a crash ---------------------------------------------------------------

// Killed, the service leaves the port on serio_raw and its socket behind;
// `qdvd --give-back` (the unit's ExecStopPost) gives the port back.
TEST_F(QdvdTest, AfterAKillTheGiveBackModeGivesThePortBack) {
  ConfigurePort();
  ServeKeyboard();
  StartService(/*raw_device=*/false);
  EXPECT_EQ(Drvctl(), "serio_raw");
  EXPECT_EQ(StopService(SIGKILL), -1);
  EXPECT_EQ(Drvctl(), "serio_raw");
  DriverIs("serio_raw");  // as the kernel shows the port now

  const qdv_test::RunResult r =
      qdv_test::RunProgram(kQdvd, {"--give-back"}, Environment(), scratch_.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Drvctl(), "atkbd");
  EXPECT_TRUE(Contains(r.err, "serio0: given back to atkbd")) << r.err;

  DriverIs("atkbd");
  std::ofstream(PortFolder() / "drvctl", std::ios::trunc);
  const qdv_test::RunResult again =
      qdv_test::RunProgram(kQdvd, {"--give-back"}, Environment(), scratch_.path());
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(Drvctl(), "") << "a port of the keyboard driver is left alone";
}

// Restarted after a crash, the service finds the port on serio_raw and its
// old socket: it takes both as they are.
TEST_F(QdvdTest, ARestartedServiceTakesThePortAsItIs) {
  ConfigurePort();
  ServeKeyboard();
  StartService(/*raw_device=*/false);
  EXPECT_EQ(StopService(SIGKILL), -1);
  EXPECT_TRUE(fs::exists(Socket())) << "left behind";
  DriverIs("serio_raw");
  std::ofstream(PortFolder() / "drvctl", std::ios::trunc);

  StartService(/*raw_device=*/false);
  std::unique_ptr<Program> program = Connect();
  EXPECT_EQ(program->Send(0xEE), Status::kOk);
  EXPECT_EQ(Drvctl(), "") << "nothing switched";
  EXPECT_TRUE(Contains(service_->Log(), "on serio_raw already")) << service_->Log();
  EXPECT_EQ(StopService(SIGTERM), 0);
  EXPECT_EQ(Drvctl(), "atkbd");
}

// A till whose POS keyboard is on a serial port or USB: the service ends
// at once, and cleanly.
TEST_F(QdvdTest, WithoutAPortTheServiceHasNothingToServe) {
  const qdv_test::RunResult r = qdv_test::RunProgram(
      kQdvd, {"--socket", Socket().string(), "--system-keyboard", Path("none").string()},
      Environment(), scratch_.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(Contains(r.err, "no PS/2 port is configured ([ps2] port= in " +
                                  Path("qdv.ini").string() + "): nothing to serve"))
      << r.err;
  EXPECT_FALSE(fs::exists(Socket()));
  const qdv_test::RunResult wrong =
      qdv_test::RunProgram(kQdvd, {"--scancodes", "3"}, Environment(), scratch_.path());
  EXPECT_EQ(wrong.status, 2) << wrong.err;
}

}  // namespace
