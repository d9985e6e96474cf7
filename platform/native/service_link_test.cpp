// A program's link to the keyboard service, against a stand-in service of
// the test's own that speaks the protocol on a socket in a folder of the
// test: bytes and their answers, keys through the hook chain and their
// verdicts, and a service that goes away and comes back.
#include "platform/native/service_link.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/qdvd_protocol.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/device.h"
#include "platform/hardware.h"
#include "platform/msgloop.h"
#include "platform/native/native_hardware.h"
#include "platform/ps2_session.h"
#include "platform/scoped_test_config.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using qdvd::MessageType;

qdvd::Message MessageOf(MessageType type) {
  qdvd::Message message = {};
  message.type = type;
  return message;
}

// One connection at a time, served on its own thread: kHello is welcomed,
// kSend answered by `answer` (FA unless the test says otherwise), kWatchKeys
// and kVerdict recorded.
class StandInService {
 public:
  explicit StandInService(std::string path) : path_(std::move(path)) { Listen(); }
  ~StandInService() { Stop(); }

  void Stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) close(listener_);
    listener_ = -1;
    unlink(path_.c_str());
  }

  // Offers a key event to the connected program.
  void OfferKey(uint32_t sequence, uint8_t make) {
    qdvd::Message key = MessageOf(MessageType::kKey);
    key.sequence = sequence;
    key.count = 1;
    key.bytes[0] = make;
    key.key = 30;  // KEY_A, whatever: the program keeps it for its verdict only
    key.value = make & 0x80 ? 0 : 1;
    Write(key);
  }

  // Ends the connection, as a service that was killed.
  void Drop() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (client_ >= 0) shutdown(client_, SHUT_RDWR);
  }

  bool WaitFor(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (condition()) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  size_t VerdictCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return verdicts.size();
  }

  // Read under the lock (WaitFor's condition runs under it).
  std::vector<uint8_t> sent;
  std::vector<std::pair<uint32_t, qdvd::Verdict>> verdicts;
  int watch_on = 0;
  int connections = 0;
  int holds = 0;
  int releases = 0;
  qdvd::Status answer_status = qdvd::Status::kOk;

 private:
  void Listen() {
    listener_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    unlink(path_.c_str());
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 4) != 0) {
      ADD_FAILURE() << "the stand-in service cannot listen on " << path_;
    }
    thread_ = std::thread([this] { Serve(); });
  }

  void Write(const qdvd::Message& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (client_ >= 0) send(client_, &message, sizeof message, MSG_NOSIGNAL);
  }

  void Serve() {
    while (!stopping_) {
      pollfd ready[2] = {{listener_, POLLIN, 0}, {client_, POLLIN, 0}};
      if (poll(ready, client_ >= 0 ? 2 : 1, 10) <= 0) continue;
      if (ready[0].revents & POLLIN) {
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        std::lock_guard<std::mutex> lock(mutex_);
        if (client_ >= 0) close(client_);
        client_ = fd;
        ++connections;
        continue;
      }
      qdvd::Message message;
      if (recv(client_, &message, sizeof message, 0) != sizeof message) {
        std::lock_guard<std::mutex> lock(mutex_);
        close(client_);
        client_ = -1;
        continue;
      }
      Answer(message);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (client_ >= 0) close(client_);
    client_ = -1;
  }

  void Answer(const qdvd::Message& message) {
    switch (message.type) {
      case MessageType::kHello: {
        qdvd::Message welcome = MessageOf(MessageType::kWelcome);
        welcome.version = qdvd::kVersion;
        welcome.byte = 1;
        Write(welcome);
        break;
      }
      case MessageType::kSend: {
        qdvd::Message answer = MessageOf(MessageType::kAnswer);
        {
          std::lock_guard<std::mutex> lock(mutex_);
          sent.push_back(message.byte);
          answer.status = static_cast<uint8_t>(answer_status);
        }
        answer.byte = 0xFA;
        Write(answer);
        break;
      }
      case MessageType::kWatchKeys: {
        std::lock_guard<std::mutex> lock(mutex_);
        if (message.status != 0) ++watch_on;
        break;
      }
      case MessageType::kHold: {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          ++holds;
        }
        Write(MessageOf(MessageType::kHeld));
        break;
      }
      case MessageType::kRelease: {
        std::lock_guard<std::mutex> lock(mutex_);
        ++releases;
        break;
      }
      case MessageType::kVerdict: {
        std::lock_guard<std::mutex> lock(mutex_);
        verdicts.push_back({message.sequence, static_cast<qdvd::Verdict>(message.status)});
        break;
      }
      default:
        break;
    }
  }

  const std::string path_;
  int listener_ = -1;
  std::mutex mutex_;
  int client_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// Swallows the key of scancode 0x1E (A), passes every other one.
intptr_t SwallowA(int code, uintptr_t wparam, intptr_t lparam) {
  if (((static_cast<uint32_t>(lparam) >> 16) & 0x7F) == 0x1E) return 1;
  return CallNextKeyboardHook(0, code, wparam, lparam);
}

class ServiceLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTimeScale(0.05);
    ResetKeyboardInput();
    char pattern[] = "/tmp/qdv-service-link-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    ResetKeyboardInput();
    fs::remove_all(folder_);
  }

  std::string SocketPath() const { return (folder_ / "qdvd.sock").string(); }

  static void PumpUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < end) {
      if (!PumpOne()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  fs::path folder_;
};

TEST_F(ServiceLinkTest, ABytesAnswerComesFromTheService) {
  StandInService service(SocketPath());
  auto link = std::make_shared<ServiceLink>(SocketPath());
  std::string error;
  EXPECT_EQ(link->Send(0xEE, &error), 0xFA) << error;
  EXPECT_EQ(link->Send(0xF4, &error), 0xFA) << error;
  EXPECT_TRUE(service.WaitFor([&] { return service.sent.size() == 2; }));
  EXPECT_EQ(service.sent, (std::vector<uint8_t>{0xEE, 0xF4}));
}

// Another program's transfer: the byte fails with the text the program
// shows, and nothing is half done.
TEST_F(ServiceLinkTest, AByteDuringAnotherProgramsTransferSaysSo) {
  StandInService service(SocketPath());
  service.answer_status = qdvd::Status::kBusy;
  auto link = std::make_shared<ServiceLink>(SocketPath());
  std::string error;
  EXPECT_EQ(link->Send(0xEF, &error), std::nullopt);
  EXPECT_EQ(error, "the keyboard is being programmed");
}

TEST_F(ServiceLinkTest, NoServiceSaysSo) {
  auto link = std::make_shared<ServiceLink>(SocketPath());
  std::string error;
  EXPECT_EQ(link->Send(0xEE, &error), std::nullopt);
  EXPECT_EQ(error, SocketPath() + ": the keyboard service does not run");
}

// The keys the service offers go through this program's hook chain: what a
// hook swallows is said swallowed, what comes out of the chain passed, in
// the order of the keys.
TEST_F(ServiceLinkTest, KeysGoThroughTheHookChainAndTheirVerdictsBack) {
  StandInService service(SocketPath());
  auto link = std::make_shared<ServiceLink>(SocketPath());
  link->WatchKeys(true);
  ASSERT_TRUE(service.WaitFor([&] { return service.watch_on == 1; }));
  const HookHandle hook = SetKeyboardHook(&SwallowA);
  service.OfferKey(1, 0x1E);  // A: swallowed
  service.OfferKey(2, 0x30);  // B: passed
  service.OfferKey(3, 0x9E);  // A's release: swallowed too
  PumpUntil([&] { return service.VerdictCount() == 3; });
  ASSERT_TRUE(service.WaitFor([&] { return service.verdicts.size() == 3; }));
  EXPECT_EQ(service.verdicts, (std::vector<std::pair<uint32_t, qdvd::Verdict>>{
                                  {1, qdvd::Verdict::kSwallowed},
                                  {2, qdvd::Verdict::kPassed},
                                  {3, qdvd::Verdict::kSwallowed}}));
  UnhookKeyboardHook(hook);
  link->WatchKeys(false);
}

// A service that goes away and comes back (restarted): the request in
// flight fails with the reason, the next one connects anew, and a watcher
// is connected again by the link itself and watches again.
TEST_F(ServiceLinkTest, AfterARestartTheNextCallWorksAndWatchingGoesOn) {
  auto service = std::make_unique<StandInService>(SocketPath());
  auto link = std::make_shared<ServiceLink>(SocketPath());
  link->WatchKeys(true);
  ASSERT_TRUE(service->WaitFor([&] { return service->watch_on == 1; }));
  service->Drop();
  service.reset();

  std::string error;
  EXPECT_EQ(link->Send(0xEE, &error), std::nullopt);
  EXPECT_FALSE(error.empty());

  service = std::make_unique<StandInService>(SocketPath());
  EXPECT_TRUE(service->WaitFor([&] { return service->watch_on == 1; }))
      << "the watcher came back by itself";
  EXPECT_EQ(link->Send(0xEE, &error), 0xFA) << error;
}

// The signals the link's own thread blocks, from /proc ("SigBlk:").
std::string BlockedSignalsOfThread(const std::string& name) {
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    std::getline(comm, line);
    if (line != name) continue;
    std::ifstream status(task.path() / "status");
    while (std::getline(status, line)) {
      if (line.rfind("SigBlk:", 0) == 0) return line.substr(7);
    }
  }
  return std::string();
}

// The link's own thread takes no signal a program handles: SIGTERM reaches
// the program's threads, where its handler runs.
TEST_F(ServiceLinkTest, TheLinksThreadBlocksTheProgramsSignals) {
  StandInService service(SocketPath());
  auto link = std::make_shared<ServiceLink>(SocketPath());
  link->WatchKeys(true);
  ASSERT_TRUE(service.WaitFor([&] { return service.watch_on == 1; }));
  const std::string blocked = BlockedSignalsOfThread("qdv-service");
  ASSERT_FALSE(blocked.empty()) << "no thread named qdv-service";
  const unsigned long long mask = std::stoull(blocked, nullptr, 16);
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGUSR1}) {
    EXPECT_NE(mask & (1ull << (signal_number - 1)), 0u) << strsignal(signal_number);
  }
  link->WatchKeys(false);
}

// While the service's socket is there, the native back end goes through it
// for everything the PS/2 keyboard is asked: a command holds the keyboard
// instead of switching the port, the filter driver's bytes go to the
// service, the first hook watches the service's keys.
TEST_F(ServiceLinkTest, TheNativeBackEndGoesThroughTheServiceWhenItRuns) {
  const fs::path port = folder_ / "devices" / "serio0";
  fs::create_directories(port);
  std::ofstream(port / "drvctl");
  fs::create_symlink("../../drivers/serio_raw", port / "driver");
  ScopedTestConfig config("[hardware]\nbackend=native\n[ps2]\nport=" + port.string() +
                          "\n[service]\nsocket=" + SocketPath() + "\n");
  StandInService service(SocketPath());
  NativeHardware hardware;
  ScopedHardware installed(&hardware);

  std::string error;
  {
    Ps2Session session;
    ASSERT_TRUE(session.Begin("AT", &error)) << error;
    EXPECT_TRUE(service.WaitFor([&] { return service.holds == 1; }));
    EXPECT_TRUE(service.WaitFor([&] { return service.watch_on == 1; }))
        << "the command's typed replies are the holder's";
  }
  EXPECT_TRUE(service.WaitFor([&] { return service.releases == 1; }));
  std::ifstream drvctl(port / "drvctl");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(drvctl), {}), "")
      << "the port is the service's";

  Device device = Device::Open("\\\\.\\ZarnQdvDrv", &error);
  ASSERT_TRUE(device.ok()) << error;
  const uint8_t raw[4] = {0xEF, 0x00, 0xEE, 0x00};
  uint8_t answer = 0;
  EXPECT_TRUE(device.Control(kIoctlKeyboardSetIndicators, raw, 4, &answer, 1));
  EXPECT_EQ(answer, 0xFA);
  EXPECT_TRUE(service.WaitFor([&] { return service.sent == std::vector<uint8_t>{0xEE}; }));

  const HookHandle hook = SetKeyboardHook(&SwallowA);
  EXPECT_TRUE(service.WaitFor([&] { return service.watch_on == 2; }));
  EXPECT_TRUE(hardware.KeystrokeSourceRunning());
  UnhookKeyboardHook(hook);
  EXPECT_FALSE(hardware.KeystrokeSourceRunning());
}

}  // namespace
}  // namespace platform
