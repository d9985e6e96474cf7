// The USB transport library "QDVUSB.DLL" through its six exports, loaded by
// name as the interface library loads it. Behind it: the virtual keyboard's
// keyboard-hook service (libkeyhook-virtual.so, the default under the
// virtual back end) with a keyboard of the HID download kind plugged into
// this process; a second process running the library (qdvusb_receiver);
// and, where a test needs the service to do what ours never does, the test
// itself playing the service on the real shared memory and events.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#define QDV_QDVUSB_NO_PROTOTYPES
#include "common/keyhook.h"
#include "common/qdvusb.h"
#include "platform/ipc.h"
#include "platform/scoped_test_config.h"
#include "tests/keyboard_fixture.h"
#include "vkbd/block_format.h"

extern char** environ;

namespace qdv_test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Bounds waits for things that happen at once on a healthy run.
constexpr milliseconds kPatience{20000};

std::string BinFolder() {
  return fs::path(platform::ProgramPath()).parent_path().string();
}

size_t ThreadCount() {
  size_t count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/task")) {
    (void)entry;
    ++count;
  }
  return count;
}

bool Mapped(const std::string& file_name) {
  std::ifstream maps("/proc/self/maps");
  const std::string text(std::istreambuf_iterator<char>(maps), {});
  return text.find("/" + file_name) != std::string::npos;
}

milliseconds ProcessCpuTime() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return milliseconds(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

// Polls `done` until it holds or the patience runs out.
bool Eventually(const std::function<bool()>& done) {
  const auto give_up = SteadyClock::now() + kPatience;
  while (!done()) {
    if (SteadyClock::now() >= give_up) return false;
    std::this_thread::sleep_for(milliseconds(1));
  }
  return true;
}

enum class Key { kDown, kUp };

// The service's side of the hand-over, played by the test on the real
// section and events: what a service does that ours never does (count two
// receivers of which one is gone, leave an event set with nothing pending).
class ServiceSide {
 public:
  ServiceSide() {
    section_ = platform::SharedMemory::Open(KEYHOOK_SHARED_MEMORY_NAME,
                                            KEYHOOK_SHARED_MEMORY_SIZE);
    if (section_.ok()) view_ = section_.Map();
    down_ = platform::Event::Open(KEYHOOK_EVENT_DOWN_NAME);
    up_ = platform::Event::Open(KEYHOOK_EVENT_UP_NAME);
  }
  bool ok() const { return view_.ok() && down_.ok() && up_.ok(); }

  // Posts `code` for `takers` receivers, as the service's protocol says:
  // the code, the acknowledgement cleared, the count, then the event.
  void Post(Key key, uint32_t code, uint32_t takers) {
    Store(key == Key::kDown ? KEYHOOK_DOWN_CODE : KEYHOOK_UP_CODE, code);
    Store(Ack(key), 0);
    Store(Pending(key), takers);
    Event(key).Set();
  }
  void SignalWithNothingPending(Key key) { Event(key).Set(); }

  uint32_t pending(Key key) const { return Field(Pending(key)); }
  uint32_t ack(Key key) const { return Field(Ack(key)); }
  bool signalled(Key key) {
    return Event(key).Wait(0) == platform::WaitStatus::kSignaled;
  }
  void Reset(Key key) { Event(key).Reset(); }

  // Hand-overs the service ended without every receiver it counted.
  uint32_t timeouts() const { return Field(KEYHOOK_HANDOVER_TIMEOUTS); }
  uint32_t receivers() const { return Field(KEYHOOK_RECEIVERS); }

  // The slot of this process's registration in the receiver table: its
  // reporter flag and the serials it reported, with the serials of the
  // codes handed over last.
  struct OwnSlot {
    bool found = false;
    uint32_t reporter = 0, down_taken = 0, up_taken = 0;
  };
  OwnSlot SlotOfThisProcess() const {
    for (size_t slot = 0; slot < KEYHOOK_SLOTS; ++slot) {
      const size_t at = KEYHOOK_TABLE + slot * KEYHOOK_SLOT_SIZE;
      if (Field(at + KEYHOOK_SLOT_STATE) == KEYHOOK_SLOT_REGISTERED &&
          Field(at + KEYHOOK_SLOT_PID) == static_cast<uint32_t>(getpid())) {
        return {true, Field(at + KEYHOOK_SLOT_REPORTER),
                Field(at + KEYHOOK_SLOT_DOWN_TAKEN),
                Field(at + KEYHOOK_SLOT_UP_TAKEN)};
      }
    }
    return {};
  }
  uint32_t serial(Key key) const {
    return Field(key == Key::kDown ? KEYHOOK_DOWN_SERIAL : KEYHOOK_UP_SERIAL);
  }
  void RemoveMark() { Store(KEYHOOK_SERVICE_MARK, 0); }

  // Writes a registration into the service's receiver table as a service
  // would record one, and counts it; false when no slot is free.
  bool RecordRegistration(pid_t pid, uint64_t start, uint64_t pid_ns) {
    for (size_t slot = 0; slot < KEYHOOK_SLOTS; ++slot) {
      const size_t at = KEYHOOK_TABLE + slot * KEYHOOK_SLOT_SIZE;
      uint32_t free = KEYHOOK_SLOT_FREE;
      if (!std::atomic_ref(*At(at + KEYHOOK_SLOT_STATE))
               .compare_exchange_strong(free, KEYHOOK_SLOT_FILLING)) {
        continue;
      }
      Store(at + KEYHOOK_SLOT_PID, static_cast<uint32_t>(pid));
      std::atomic_ref(*At64(at + KEYHOOK_SLOT_START)).store(start);
      std::atomic_ref(*At64(at + KEYHOOK_SLOT_PID_NS)).store(pid_ns);
      Store(at + KEYHOOK_SLOT_REPORTER, 0);
      Store(at + KEYHOOK_SLOT_STATE, KEYHOOK_SLOT_REGISTERED);
      std::atomic_ref(*At(KEYHOOK_RECEIVERS)).fetch_add(1);
      return true;
    }
    return false;
  }

 private:
  static size_t Pending(Key key) {
    return key == Key::kDown ? KEYHOOK_DOWN_PENDING : KEYHOOK_UP_PENDING;
  }
  static size_t Ack(Key key) {
    return key == Key::kDown ? KEYHOOK_DOWN_ACK : KEYHOOK_UP_ACK;
  }
  platform::Event& Event(Key key) { return key == Key::kDown ? down_ : up_; }
  uint32_t* At(size_t offset) const {
    return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(view_.data()) +
                                       offset);
  }
  uint64_t* At64(size_t offset) const {
    return reinterpret_cast<uint64_t*>(static_cast<uint8_t*>(view_.data()) +
                                       offset);
  }
  uint32_t Field(size_t offset) const {
    return std::atomic_ref(*At(offset)).load();
  }
  void Store(size_t offset, uint32_t value) {
    std::atomic_ref(*At(offset)).store(value);
  }

  platform::SharedMemory section_;
  platform::SharedView view_;
  platform::Event down_, up_;
};

// The library in a second process (qdvusb_receiver), driven line by line
// over its stdin and stdout. It runs at time scale 1 with settings of its
// own, which plug in the default virtual keyboard from a state file.
class ReceiverProcess {
 public:
  ~ReceiverProcess() { Quit(); }

  bool Start(const fs::path& config) {
    int to_child[2];
    int from_child[2];
    if (pipe2(to_child, O_CLOEXEC) != 0) return false;
    if (pipe2(from_child, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (entry.rfind("QDV_CONFIG=", 0) != 0 &&
          entry.rfind("QDV_TIME_SCALE=", 0) != 0) {
        env.push_back(entry);
      }
    }
    env.push_back("QDV_CONFIG=" + config.string());
    env.push_back("QDV_TIME_SCALE=1");
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = BinFolder() + "/qdvusb_receiver";
    char* argv[] = {program.data(), nullptr};
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv,
                                    envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(to_child[0]);
    close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
    if (spawned != 0) pid_ = -1;
    return pid_ > 0 && ReadLine() == "loaded";
  }

  // One command, its one line of answer.
  std::string Ask(const std::string& command) {
    const std::string line = command + "\n";
    if (write(in_, line.data(), line.size()) !=
        static_cast<ssize_t>(line.size())) {
      return "(not sent)";
    }
    return ReadLine();
  }

  // Returns once the process has stopped (the signal alone does not wait).
  bool Pause() {
    int status = 0;
    return kill(pid_, SIGSTOP) == 0 &&
           waitpid(pid_, &status, WUNTRACED) == pid_ && WIFSTOPPED(status);
  }
  void Resume() { kill(pid_, SIGCONT); }

  // Kills the process with SIGKILL, as it stands; with `reap`, waits for
  // its end, else it stays a zombie until Reap (or the destructor).
  bool Kill(bool reap) {
    if (kill(pid_, SIGKILL) != 0) return false;
    killed_ = true;
    return !reap || Reap();
  }
  bool Reap() {
    int status = 0;
    return waitpid(pid_, &status, 0) == pid_;
  }
  pid_t pid() const { return pid_; }

  void Quit() {
    if (pid_ <= 0) return;
    if (killed_) {
      waitpid(pid_, nullptr, WNOHANG);  // reaps one not reaped yet
      close(in_);
      close(out_);
      pid_ = -1;
      return;
    }
    kill(pid_, SIGCONT);
    Ask("quit");
    close(in_);
    close(out_);
    int status = 0;
    const auto give_up = SteadyClock::now() + kPatience;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (SteadyClock::now() >= give_up) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(milliseconds(5));
    }
    pid_ = -1;
  }

 private:
  std::string ReadLine() {
    std::string line;
    for (;;) {
      pollfd p = {out_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(kPatience.count())) != 1) break;
      char c;
      if (read(out_, &c, 1) != 1 || c == '\n') break;
      line.push_back(c);
    }
    return line;
  }

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  bool killed_ = false;
};

struct Transport {
  UsbPlainProc Open_USB = nullptr;
  UsbPlainProc Close_USB = nullptr;
  UsbPlainProc Check_USB = nullptr;
  UsbPlainProc Clear_USB = nullptr;
  UsbReadProc readdata_USB = nullptr;
  UsbSendProc snddata_USB = nullptr;
};

struct ReadResult {
  uint8_t status;
  Bytes buffer;  // all `count` bytes; the reader filled them with EE first
};

vkbd::VirtualKeyboardConfig HidKeyboard(vkbd::FaultPlan faults = {}) {
  vkbd::VirtualKeyboardConfig config;
  config.usb_hid_download = true;
  config.faults = faults;
  return config;
}

class UsbTransportTest : public KeyboardFixture {
 protected:
  void SetUp() override {
    KeyboardFixture::SetUp();
    Plug(HidKeyboard());
  }
  void TearDown() override {
    library_.Release();
    KeyboardFixture::TearDown();
  }

  // Loads the library as the interface library does; false when the load
  // failed (`error` says why).
  bool LoadTransport(std::string* error = nullptr) {
    library_ = platform::Module::Load("QDVUSB.DLL", error);
    if (!library_.ok()) return false;
    usb_.Open_USB = Bind<UsbPlainProc>(library_, "Open_USB");
    usb_.Close_USB = Bind<UsbPlainProc>(library_, "Close_USB");
    usb_.Check_USB = Bind<UsbPlainProc>(library_, "Check_USB");
    usb_.Clear_USB = Bind<UsbPlainProc>(library_, "Clear_USB");
    usb_.readdata_USB = Bind<UsbReadProc>(library_, "readdata_USB");
    usb_.snddata_USB = Bind<UsbSendProc>(library_, "snddata_USB");
    return true;
  }

  ReadResult Read(uint32_t count, uint32_t timeout_ms) {
    ReadResult result{0, Bytes(count == 0 ? 1 : count, 0xEE)};
    result.status = usb_.readdata_USB(result.buffer.data(), count, timeout_ms);
    return result;
  }

  // Asks the keyboard (in HID download mode since its probe) for `length`
  // bytes of its memory at `address`: they come back through the service.
  void RequestMemory(uint16_t address, uint8_t length) {
    for (uint8_t b : {0xEF, 0x00, 0xEF, 0x0E}) {
      ASSERT_EQ(0, usb_.snddata_USB(b)) << int{b};
    }
    for (uint8_t b : vkbd::EncodeHexHeader(address, length)) {
      ASSERT_EQ(0, usb_.snddata_USB(b)) << int{b};
    }
  }

  void WriteMemory(uint16_t address, const Bytes& bytes) {
    WithFirmware([&](vkbd::Firmware& firmware) {
      ASSERT_TRUE(firmware.memory().Write(address, bytes));
    });
  }

  // A qdv.ini for a second process: the virtual back end with a keyboard
  // of its own in a state file of the test folder.
  fs::path ReceiverConfig() {
    const fs::path path = File("receiver.ini");
    // The same keyboard as this process's, so the same service objects.
    std::ofstream(path) << "[hardware]\nbackend=virtual\n[vkbd]\nstate="
                        << StatePath().string() << "\n";
    return path;
  }

  platform::Module library_;
  Transport usb_;
};

// --- Opening and closing ----------------------------------------------------

TEST_F(UsbTransportTest, OpenTwiceStartsOneWorkerAndCloseStopsIt) {
  ASSERT_TRUE(LoadTransport());
  const size_t before = ThreadCount();
  EXPECT_EQ(0, usb_.Open_USB());
  EXPECT_EQ(before + 1, ThreadCount());
  EXPECT_EQ(0, usb_.Open_USB());
  EXPECT_EQ(before + 1, ThreadCount()) << "a second worker";
  EXPECT_EQ(0, usb_.Close_USB());
  EXPECT_TRUE(Eventually([&] { return ThreadCount() == before; }));
  EXPECT_EQ(1, usb_.Close_USB()) << "closed already";
}

TEST_F(UsbTransportTest, CloseWithoutAnOpenReturnsOne) {
  ASSERT_TRUE(LoadTransport());
  EXPECT_EQ(1, usb_.Close_USB());
  // Armed by Check_USB without a worker: the close releases the hook.
  EXPECT_EQ(0, usb_.Check_USB());
  EXPECT_EQ(0, usb_.Close_USB());
  EXPECT_EQ(1, usb_.Close_USB());
}

// Without a keyboard the service cannot arm its hook.
TEST_F(UsbTransportTest, EveryArmingFailsWithoutAKeyboard) {
  vkbd::Detach(&attached_);
  ASSERT_TRUE(LoadTransport());
  EXPECT_EQ(1, usb_.Open_USB());
  EXPECT_EQ(1, usb_.Check_USB());
  EXPECT_EQ(1, usb_.snddata_USB(0xF4));
  EXPECT_EQ(1, Read(1, 100).status) << "nothing armed to read from";

  Plug(HidKeyboard());
  EXPECT_EQ(0, usb_.Open_USB());
  EXPECT_EQ(0, usb_.Close_USB());
}

// Unloading an open link stops its worker first: no thread is left running
// in the unloaded code.
TEST_F(UsbTransportTest, UnloadingAnOpenLinkStopsItsWorker) {
  const size_t before = ThreadCount();
  ASSERT_TRUE(LoadTransport());
  ASSERT_EQ(0, usb_.Open_USB());
  ASSERT_GT(ThreadCount(), before);

  library_.Release();  // without Close_USB

  EXPECT_FALSE(Mapped("libqdvusb.so"));
  EXPECT_TRUE(Eventually([&] { return ThreadCount() == before; }));
  // Longer than the worker's wait: a worker left behind would have woken
  // in unmapped code by now.
  std::this_thread::sleep_for(milliseconds(400));

  ASSERT_TRUE(LoadTransport());
  EXPECT_EQ(0, usb_.Open_USB()) << "a reload starts from Loaded";
  EXPECT_EQ(0, usb_.Close_USB());
}

// --- Sending ----------------------------------------------------------------

struct SendCase {
  const char* name;
  uint32_t argument;
  std::function<void(vkbd::FaultPlan&)> fault;
  uint8_t result;
};

class UsbSendTest : public UsbTransportTest,
                    public ::testing::WithParamInterface<SendCase> {};

TEST_P(UsbSendTest, TheServicesResultComesBackAsItIs) {
  const SendCase& c = GetParam();
  vkbd::FaultPlan faults;
  if (c.fault) c.fault(faults);
  Plug(HidKeyboard(faults));
  ASSERT_TRUE(LoadTransport());
  EXPECT_EQ(c.result, usb_.snddata_USB(c.argument));  // arms the hook itself
  if (!faults.no_keyboard) {
    EXPECT_EQ(Bytes{static_cast<uint8_t>(c.argument)}, Received());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Results, UsbSendTest,
    ::testing::Values(
        SendCase{"Taken", 0xF4, nullptr, KEYHOOK_COMMAND_TAKEN},
        SendCase{"OnlyTheLowByteGoes", 0x1F4, nullptr, KEYHOOK_COMMAND_TAKEN},
        SendCase{"Resend", 0xF4,
                 [](vkbd::FaultPlan& f) { f.resend_every_nth_byte = 1; },
                 KEYHOOK_COMMAND_RESEND},
        SendCase{"NoAnswer", 0xF4,
                 [](vkbd::FaultPlan& f) { f.no_keyboard = true; },
                 KEYHOOK_COMMAND_NO_ANSWER}),
    [](const ::testing::TestParamInfo<SendCase>& info) {
      return std::string(info.param.name);
    });

// --- Reading ----------------------------------------------------------------

TEST_F(UsbTransportTest, AReadForFourBytesWhenTwoArriveStoresThoseTwoFirst) {
  // 0x00 travels as the key-down escape FC, 0x9C as the key-down code 9C.
  WriteMemory(0x0100, {0x00, 0x9C});
  ASSERT_TRUE(LoadTransport());
  ASSERT_EQ(0, usb_.Open_USB());
  RequestMemory(0x0100, 2);

  const ReadResult r = Read(4, 10000);

  EXPECT_EQ(0, r.status);
  EXPECT_EQ((Bytes{0x00, 0x9C, 0xEE, 0xEE}), r.buffer);
  EXPECT_EQ(0, usb_.Close_USB());
}

struct RefusedRead {
  const char* name;
  uint32_t count;
  uint32_t timeout_ms;
  bool closed_first;
};

class UsbRefusedReadTest : public UsbTransportTest,
                           public ::testing::WithParamInterface<RefusedRead> {
};

// A byte waits in the queue; the read refuses at once all the same, marks
// the buffer empty and leaves the byte where it is.
TEST_P(UsbRefusedReadTest, ReturnsOneAtOnceWithTheFirstByteZero) {
  const RefusedRead& c = GetParam();
  WriteMemory(0x0200, {0x5A});
  ASSERT_TRUE(LoadTransport());
  ASSERT_EQ(0, usb_.Open_USB());
  RequestMemory(0x0200, 1);
  if (c.closed_first) {
    ASSERT_EQ(0, usb_.Close_USB());
  }

  Bytes buffer(4, 0xEE);
  const auto start = SteadyClock::now();
  EXPECT_EQ(1, usb_.readdata_USB(buffer.data(), c.count, c.timeout_ms));
  EXPECT_LT(SteadyClock::now() - start, milliseconds(5000));
  EXPECT_EQ((Bytes{0x00, 0xEE, 0xEE, 0xEE}), buffer);

  if (!c.closed_first) {
    EXPECT_EQ((Bytes{0x5A}), Read(1, 10000).buffer) << "the byte stayed";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, UsbRefusedReadTest,
    ::testing::Values(RefusedRead{"CountZero", 0, 10000, false},
                      RefusedRead{"TimeoutZero", 1, 0, false},
                      // 10^9 ms: a refusal must not wait for it.
                      RefusedRead{"HookNotArmed", 1, 1000000000, true}),
    [](const ::testing::TestParamInfo<RefusedRead>& info) {
      return std::string(info.param.name);
    });

TEST_F(UsbTransportTest, ANullBufferIsRefused) {
  ASSERT_TRUE(LoadTransport());
  ASSERT_EQ(0, usb_.Open_USB());
  EXPECT_EQ(1, usb_.readdata_USB(nullptr, 4, 10000));
}

TEST_F(UsbTransportTest, ClearEmptiesTheQueue) {
  ASSERT_TRUE(LoadTransport());
  ASSERT_EQ(0, usb_.Open_USB());
  EXPECT_EQ(0, usb_.Clear_USB()) << "an empty queue";
  WriteMemory(0x0300, {0x11, 0x22, 0x33});
  RequestMemory(0x0300, 3);
  EXPECT_EQ(0, usb_.Clear_USB());
  EXPECT_EQ(1, Read(1, 100).status);
}

// The worst case of the wait: nothing comes. The caller sleeps on the
// queue instead of testing it in a loop.
TEST_F(UsbTransportTest, AReadThatWaitsForNothingCostsNoProcessorTime) {
  ASSERT_TRUE(LoadTransport());
  ASSERT_EQ(0, usb_.Open_USB());
  platform::SetTimeScale(1);
  const milliseconds cpu_before = ProcessCpuTime();
  const auto start = SteadyClock::now();
  const ReadResult r = Read(1, 1000);
  const auto waited = SteadyClock::now() - start;
  const milliseconds cpu = ProcessCpuTime() - cpu_before;
  platform::SetTimeScale(0.01);

  EXPECT_EQ(1, r.status);
  EXPECT_GE(waited, milliseconds(1000));
  EXPECT_LT(cpu, milliseconds(250)) << "of a wait of 1000 ms";
  EXPECT_EQ(0, usb_.Close_USB());
}

// The worker sleeps until the service or a close wakes it, however the
// host layer's waits are scaled (at 0 every timed wait would end at once).
TEST_F(UsbTransportTest, AnOpenLinkCostsNoProcessorTimeWhileNothingComes) {
  ASSERT_TRUE(LoadTransport());
  platform::SetTimeScale(0);
  ASSERT_EQ(0, usb_.Open_USB());
  const milliseconds cpu_before = ProcessCpuTime();
  std::this_thread::sleep_for(milliseconds(500));
  const milliseconds cpu = ProcessCpuTime() - cpu_before;
  EXPECT_EQ(0, usb_.Close_USB());
  platform::SetTimeScale(0.01);

  EXPECT_LT(cpu, milliseconds(125)) << "of 500 ms open";
}

// Each read has its own deadline: reads of another process, with their
// short time-outs, do not end this one early.
TEST_F(UsbTransportTest, AnotherProcessesReadsDoNotCutAReadShort) {
  ASSERT_TRUE(LoadTransport());
  ASSERT_EQ(0, usb_.Open_USB());
  ReceiverProcess other;
  ASSERT_TRUE(other.Start(ReceiverConfig()));
  ASSERT_EQ("open 0", other.Ask("open"));

  const auto start = SteadyClock::now();
  std::future<ReadResult> read =
      std::async(std::launch::async, [this] { return Read(1, 150000); });
  // The other process reads while this read is surely under way.
  std::this_thread::sleep_for(milliseconds(100));
  for (int i = 0; i < 10; ++i) EXPECT_EQ("read 1 00", other.Ask("read 1 20"));
  const ReadResult r = read.get();

  EXPECT_EQ(1, r.status);
  EXPECT_GE(SteadyClock::now() - start, milliseconds(1400));
  EXPECT_EQ("close 0", other.Ask("close"));
  EXPECT_EQ(0, usb_.Close_USB());
}

// --- The hand-over ------------------------------------------------------------

struct CodeCase {
  const char* name;
  Key key;
  uint32_t code;
  uint8_t byte;
};

class UsbCodeTest : public UsbTransportTest,
                    public ::testing::WithParamInterface<CodeCase> {};

// One receiver: it reads the count as 1, so it is the last taker and
// resets the event; the byte queued is the code's.
TEST_P(UsbCodeTest, ACodeIsQueuedAsTheByteItStandsFor) {
  const CodeCase& c = GetParam();
  ASSERT_TRUE(LoadTransport());
  ASSERT_EQ(0, usb_.Open_USB());
  ServiceSide service;
  ASSERT_TRUE(service.ok());

  service.Post(c.key, c.code, 1);

  ASSERT_TRUE(Eventually([&] { return service.ack(c.key) == 1; }));
  EXPECT_EQ(0u, service.pending(c.key));
  EXPECT_FALSE(service.signalled(c.key));
  EXPECT_EQ((Bytes{c.byte, 0xEE}), Read(2, 10000).buffer);
  EXPECT_EQ(0, usb_.Close_USB());
}

INSTANTIATE_TEST_SUITE_P(
    Codes, UsbCodeTest,
    ::testing::Values(CodeCase{"DownFCIsZero", Key::kDown, 0xFC, 0x00},
                      CodeCase{"DownFDIs80", Key::kDown, 0xFD, 0x80},
                      CodeCase{"DownCodeAsItIs", Key::kDown, 0x1C, 0x1C},
                      CodeCase{"UpCodeWithBit7", Key::kUp, 0x1C, 0x9C},
                      CodeCase{"UpFCIsNoEscape", Key::kUp, 0xFC, 0xFC},
                      CodeCase{"OnlyTheLowByteCounts", Key::kDown, 0x0130,
                               0x30}),
    [](const ::testing::TestParamInfo<CodeCase>& info) {
      return std::string(info.param.name);
    });

// Two receivers, this process's link and another's: the one that takes the
// code first (the count 2 down to 1) waits until the other has taken it
// too; the other, reading 1, is the last and resets the event.
TEST_F(UsbTransportTest, TwoReceiversInTwoProcessesTakeEachCodeOnce) {
  ASSERT_TRUE(LoadTransport());
  ASSERT_EQ(0, usb_.Open_USB());
  ReceiverProcess other;
  ASSERT_TRUE(other.Start(ReceiverConfig()));
  ASSERT_EQ("open 0", other.Ask("open"));
  ServiceSide service;
  ASSERT_TRUE(service.ok());

  ASSERT_TRUE(other.Pause());
  service.Post(Key::kDown, 0x1E, 2);
  ASSERT_TRUE(Eventually([&] { return service.pending(Key::kDown) == 1; }));
  EXPECT_EQ(1, Read(1, 5000).status) << "queued before the other took it";
  EXPECT_EQ(1u, service.pending(Key::kDown));
  EXPECT_TRUE(service.signalled(Key::kDown));

  other.Resume();
  ASSERT_TRUE(Eventually([&] { return service.pending(Key::kDown) == 0; }));
  EXPECT_TRUE(Eventually([&] { return !service.signalled(Key::kDown); }))
      << "the last taker left the event set";
  EXPECT_EQ((Bytes{0x1E}), Read(1, 100000).buffer);
  EXPECT_EQ("read 0 1E EE", other.Ask("read 2 200"));

  // Neither held back: both take the next code, whoever comes first. Two
  // that look at the count at the same moment both read 2, and then
  // neither resets the event (this service does not count itself, as ours
  // does); that signal, with nothing pending, is no code: each takes the
  // code after it once, and nothing twice.
  service.Post(Key::kUp, 0x1E, 2);
  ASSERT_TRUE(Eventually([&] { return service.ack(Key::kUp) == 1; }));
  EXPECT_EQ((Bytes{0x9E}), Read(1, 100000).buffer);
  EXPECT_EQ("read 0 9E", other.Ask("read 1 1000"));
  EXPECT_EQ(0u, service.pending(Key::kUp));
  service.Post(Key::kUp, 0x1F, 2);
  EXPECT_EQ((Bytes{0x9F, 0xEE}), Read(2, 100000).buffer);
  EXPECT_EQ("read 0 9F EE", other.Ask("read 2 1000"));
  EXPECT_EQ(0u, service.pending(Key::kUp));

  EXPECT_EQ("close 0", other.Ask("close"));
  EXPECT_EQ(0, usb_.Close_USB());
}

// A receiver counted by the service has died without taking the code: the
// wait for it ends, the code is queued once, and Close_USB returns.
TEST_F(UsbTransportTest, AReceiverThatDiedDoesNotHoldTheLinkForEver) {
  ASSERT_TRUE(LoadTransport());
  ASSERT_EQ(0, usb_.Open_USB());
  ServiceSide service;
  ASSERT_TRUE(service.ok());

  service.Post(Key::kDown, 0x30, 2);

  // Up to 100 s (scaled): ends with the byte, once the wait gives up.
  EXPECT_EQ((Bytes{0x30}), Read(1, 10000000).buffer);
  EXPECT_EQ(1u, service.pending(Key::kDown)) << "the dead one's share";
  EXPECT_TRUE(service.signalled(Key::kDown));
  EXPECT_EQ(1, Read(1, 30000).status) << "the same code taken again";

  std::future<uint8_t> closed = std::async(
      std::launch::async, [this] { return usb_.Close_USB(); });
  ASSERT_EQ(std::future_status::ready, closed.wait_for(kPatience))
      << "Close_USB does not return";
  EXPECT_EQ(0, closed.get());
}

// An event left set with no code pending is no code: the count is not
// taken below 0, and the next real code arrives once.
TEST_F(UsbTransportTest, ASignalWithNothingPendingIsNotTakenForACode) {
  ASSERT_TRUE(LoadTransport());
  ASSERT_EQ(0, usb_.Open_USB());
  ServiceSide service;
  ASSERT_TRUE(service.ok());

  service.SignalWithNothingPending(Key::kDown);
  EXPECT_EQ(1, Read(1, 10000).status);
  EXPECT_EQ(0u, service.pending(Key::kDown));

  service.Post(Key::kDown, 0x21, 1);
  EXPECT_EQ((Bytes{0x21, 0xEE}), Read(2, 10000).buffer);
  EXPECT_EQ(0u, service.pending(Key::kDown));
  EXPECT_EQ(0, usb_.Close_USB());
}

// --- Telling the service what was taken ---------------------------------------

// The service marks its section as one that reads reports; then the worker
// claims its registration's slot, reports each code it took there (what
// lets the service hand over the next code at once), and gives the slot up
// when the link closes.
TEST_F(UsbTransportTest, TheWorkerReportsEachCodeItTookToAServiceThatAsks) {
  ASSERT_TRUE(LoadTransport());
  ASSERT_EQ(0, usb_.Open_USB());
  ServiceSide service;
  ASSERT_TRUE(service.ok());
  ASSERT_EQ(1u, service.SlotOfThisProcess().reporter);

  // 0xFC travels as the key-up code 7C, 0x00 as a key-down escape.
  WriteMemory(0x0100, {0x00, 0xFC});
  RequestMemory(0x0100, 2);
  EXPECT_EQ((Bytes{0x00, 0xFC}), Read(2, 10000).buffer);

  const ServiceSide::OwnSlot slot = service.SlotOfThisProcess();
  EXPECT_EQ(service.serial(Key::kDown), slot.down_taken);
  EXPECT_EQ(service.serial(Key::kUp), slot.up_taken);
  EXPECT_NE(0u, slot.up_taken);
  EXPECT_EQ(0, usb_.Close_USB());
  EXPECT_FALSE(service.SlotOfThisProcess().found) << "registration withdrawn";
}

// A service without the mark is told nothing: the worker keeps to the six
// fields of the hand-over, and the codes arrive all the same.
TEST_F(UsbTransportTest, AServiceThatDoesNotAskIsToldNothing) {
  ASSERT_TRUE(LoadTransport());
  ServiceSide service;
  ASSERT_TRUE(service.ok());
  service.RemoveMark();
  ASSERT_EQ(0, usb_.Open_USB());

  WriteMemory(0x0100, {0x41, 0x9C});
  RequestMemory(0x0100, 2);
  EXPECT_EQ((Bytes{0x41, 0x9C}), Read(2, 10000).buffer);

  const ServiceSide::OwnSlot slot = service.SlotOfThisProcess();
  ASSERT_TRUE(slot.found);
  EXPECT_EQ(0u, slot.reporter);
  EXPECT_EQ(0u, slot.down_taken);
  EXPECT_EQ(0u, slot.up_taken);
  EXPECT_EQ(0, usb_.Close_USB());
}

// --- Receivers that went away -------------------------------------------------

// How a receiver the service counts went away without DeleteKeyboard.
enum class Gone {
  kKilledAndReaped,
  kKilledNotYetReaped,      // a zombie: its pid still "exists"
  kItsPidNowAnotherOnes,    // recorded with a start that is not its process's
};

struct GoneCase {
  const char* name;
  Gone how;
};

void PrintTo(const GoneCase& c, std::ostream* os) { *os << c.name; }

class UsbGoneReceiverTest : public UsbTransportTest,
                            public ::testing::WithParamInterface<GoneCase> {
 protected:
  // A process that only sleeps until it is killed.
  static pid_t Sleeper() {
    const pid_t pid = fork();
    if (pid == 0) {
      for (;;) pause();
    }
    return pid;
  }
};

// A receiver killed while it held the link stayed counted, and every code
// then cost the service's hand-over time-out while another program held
// the section (an 8 KB download: about 33 minutes). The next transfer now
// costs none.
TEST_P(UsbGoneReceiverTest, CostsTheNextTransferNoHandOverTimeOut) {
  ASSERT_TRUE(LoadTransport());
  ASSERT_EQ(0, usb_.Open_USB());
  ServiceSide service;
  ASSERT_TRUE(service.ok());
  ReceiverProcess gone;
  pid_t sleeper = -1;
  if (GetParam().how == Gone::kItsPidNowAnotherOnes) {
    // The registration of a process that ended, whose pid another process
    // has since been given: a live pid with another start.
    sleeper = Sleeper();
    ASSERT_GT(sleeper, 0);
    struct stat ns = {};
    ASSERT_EQ(0, stat("/proc/self/ns/pid", &ns));
    ASSERT_TRUE(service.RecordRegistration(sleeper, 1, ns.st_ino));
  } else {
    ASSERT_TRUE(gone.Start(ReceiverConfig()));
    ASSERT_EQ("open 0", gone.Ask("open"));
    ASSERT_TRUE(gone.Kill(GetParam().how == Gone::kKilledAndReaped));
  }
  ReceiverProcess other;
  ASSERT_TRUE(other.Start(ReceiverConfig()));
  ASSERT_EQ("open 0", other.Ask("open"));
  const uint32_t timeouts = service.timeouts();

  // 0x00 and 0x80 travel as key-down escapes, 0xFC as the key-up code 7C.
  WriteMemory(0x0100, {0x00, 0x80, 0xFC, 0x12, 0x34, 0x56, 0x78, 0xFF});
  RequestMemory(0x0100, 8);

  EXPECT_EQ(timeouts, service.timeouts());
  EXPECT_EQ(2u, service.receivers()) << "the one gone is no longer counted";
  const Bytes expected = {0x00, 0x80, 0xFC, 0x12, 0x34, 0x56, 0x78, 0xFF};
  EXPECT_EQ(expected, Read(8, 10000).buffer);
  EXPECT_EQ("read 0 00 80 FC 12 34 56 78 FF", other.Ask("read 8 1000"));
  EXPECT_EQ("close 0", other.Ask("close"));
  EXPECT_EQ(0, usb_.Close_USB());
  if (sleeper > 0) {
    kill(sleeper, SIGKILL);
    waitpid(sleeper, nullptr, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Receivers, UsbGoneReceiverTest,
    ::testing::Values(GoneCase{"KilledAndReaped", Gone::kKilledAndReaped},
                      GoneCase{"KilledNotYetReaped", Gone::kKilledNotYetReaped},
                      GoneCase{"ItsPidNowAnotherProcesses",
                               Gone::kItsPidNowAnotherOnes}),
    [](const ::testing::TestParamInfo<GoneCase>& info) {
      return std::string(info.param.name);
    });

// --- Loading ------------------------------------------------------------------

struct LoadCase {
  const char* name;
  // The qdv.ini; "%BIN%" stands for the folder of the libraries.
  std::string ini;
  bool loads;
  const char* why;  // part of the load's error when it fails
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

std::string Section(const std::string& value) {
  return "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZARN\\Keyboard\\usb]\nKeyhookPath=" +
         value + "\n";
}

constexpr char kVirtual[] = "[hardware]\nbackend=virtual\n[vkbd]\nattach=no\n";
constexpr char kNative[] = "[hardware]\nbackend=native\n";

// The path of the virtual service, padded with "./" to `length` bytes.
std::string ServicePathOfLength(size_t length) {
  const std::string folder = BinFolder() + "/";
  const std::string file = "libkeyhook-virtual.so";
  std::string padding;
  while (folder.size() + padding.size() + file.size() + 2 <= length) {
    padding += "./";
  }
  if (folder.size() + padding.size() + file.size() < length) padding += "/";
  return folder + padding + file;
}

std::vector<LoadCase> LoadCases() {
  std::vector<LoadCase> cases = {
      {"VirtualBackendBringsItsOwnService", kVirtual, true, ""},
      {"NativeBackendWithoutKeyhookPath", kNative, false, "no KeyhookPath"},
      {"NativeBackendWithKeyhookPath",
       kNative + Section("%BIN%/libkeyhook-virtual.so"), true, ""},
      {"KeyhookPathOf255Bytes", kNative + Section(ServicePathOfLength(255)),
       true, ""},
      {"KeyhookPathOf256Bytes", kNative + Section(ServicePathOfLength(256)),
       false, "at most 255 can be read"},
      {"KeyhookPathNamingNoFile",
       kVirtual + Section("%BIN%/libno-such-service.so"), false,
       "libno-such-service.so"},
      {"ServiceWithoutEvents",
       kVirtual + Section("%BIN%/libkeyhook_lacking_events.so"), false,
       KEYHOOK_EVENT_DOWN_NAME},
  };
  for (const char* function : {"InitKeyhook", "ReleaseKeyhook", "qdv_command",
                               "InsertKeyboard", "DeleteKeyboard"}) {
    cases.push_back(
        {"ServiceLacking", kVirtual + Section(std::string("%BIN%/libkeyhook_lacking_") +
                                              function + ".so"),
         false, function});
  }
  return cases;
}

class UsbLoadTest : public UsbTransportTest,
                    public ::testing::WithParamInterface<LoadCase> {};

TEST_P(UsbLoadTest, LoadsOnlyWithAUsableService) {
  const LoadCase& c = GetParam();
  std::string ini = c.ini;
  for (size_t at; (at = ini.find("%BIN%")) != std::string::npos;) {
    ini.replace(at, 5, BinFolder());
  }
  platform::ScopedTestConfig config(ini);
  std::string error;

  EXPECT_EQ(c.loads, LoadTransport(&error)) << error;

  if (!c.loads) {
    EXPECT_NE(std::string::npos, error.find(c.why)) << error;
    EXPECT_FALSE(Mapped("libqdvusb.so")) << "a failed load stays loaded";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Services, UsbLoadTest, ::testing::ValuesIn(LoadCases()),
    [](const ::testing::TestParamInfo<LoadCase>& info) {
      std::string name = info.param.name;
      if (name == "ServiceLacking") name += info.param.why;
      return name;
    });

}  // namespace
}  // namespace qdv_test
