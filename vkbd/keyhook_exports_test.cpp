// libkeyhook-virtual.so through its real exports, loaded by path. The tests
// play the USB transport's side: open the shared memory and the events by
// name, register as a receiver, and take codes with the hand-over the
// transport uses (its worker thread, step by step). Each test plugs in a
// USB keyboard of the HID download kind as the process keyboard, which the
// service reaches.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/keyhook.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "platform/ipc.h"
#include "platform/keyboard.h"
#include "platform/module.h"
#include "platform/msgloop.h"
#include "vkbd/attachments.h"
#include "vkbd/block_format.h"
#include "vkbd/virtual_keyboard.h"

namespace {

// Wide: these bound waits for things that happen at once on a healthy run.
constexpr uint32_t kPatienceMs = 10000;

struct KeyEvent {
  uint8_t code;
  bool key_up;
  bool operator==(const KeyEvent&) const = default;
};

// A receiver as the USB transport's worker thread is: waits on the down
// event, the up event and its stop event (300 ms at a time), takes each
// code with the counting hand-over and queues the byte it stands for.
// A receiver that reports claims its process's slot in the service's
// receiver table and reports each code it took there, as our transport
// does; one that does not is any other receiver (it acknowledges before it
// reads the code, as it may).
enum class Reports { kNo, kYes };

class Receiver {
 public:
  explicit Receiver(Reports reports = Reports::kYes) : reports_(reports) {
    std::string error;
    section_ = platform::SharedMemory::Open(KEYHOOK_SHARED_MEMORY_NAME,
                                            KEYHOOK_SHARED_MEMORY_SIZE, &error);
    if (section_.ok()) view_ = section_.Map(&error);
    down_ = platform::Event::Open(KEYHOOK_EVENT_DOWN_NAME, &error);
    up_ = platform::Event::Open(KEYHOOK_EVENT_UP_NAME, &error);
    stop_ = platform::Event::Create("", platform::EventReset::kAuto, false);
    error_ = error;
  }
  ~Receiver() { Stop(); }

  bool ok() const { return view_.ok() && down_.ok() && up_.ok(); }
  const std::string& error() const { return error_; }

  // Returns once the worker has cleared old signals: a reset after that
  // could swallow a code that is already being handed over.
  void Start() {
    thread_ = std::thread([this] { Run(); });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return waiting_; });
  }
  void Stop() {
    if (!thread_.joinable()) return;
    stop_.Set();
    thread_.join();
  }

  // Waits until |count| bytes are queued (or the patience runs out).
  std::vector<uint8_t> WaitForBytes(size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, platform::Deadline(kPatienceMs).end(),
                        [&] { return queue_.size() >= count || stuck_; });
    return queue_;
  }
  std::vector<KeyEvent> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  bool stuck() {
    std::lock_guard lock(mutex_);
    return stuck_;
  }

  uint32_t Field(size_t offset) const {
    return std::atomic_ref(*FieldPtr(offset)).load();
  }

 private:
  uint32_t* FieldPtr(size_t offset) const {
    return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(view_.data()) +
                                       offset);
  }

  // Claims a registered slot of this process that no receiver reports for.
  void ClaimSlot() {
    if (reports_ == Reports::kNo ||
        Field(KEYHOOK_SERVICE_MARK) != KEYHOOK_MARK_VALUE) {
      return;
    }
    for (size_t slot = 0; slot < KEYHOOK_SLOTS; ++slot) {
      const size_t at = KEYHOOK_TABLE + slot * KEYHOOK_SLOT_SIZE;
      uint32_t none = 0;
      if (Field(at + KEYHOOK_SLOT_STATE) == KEYHOOK_SLOT_REGISTERED &&
          Field(at + KEYHOOK_SLOT_PID) == static_cast<uint32_t>(getpid()) &&
          std::atomic_ref(*FieldPtr(at + KEYHOOK_SLOT_REPORTER))
              .compare_exchange_strong(none, 1)) {
        slot_ = at;
        return;
      }
    }
  }
  void Report(bool up, uint32_t serial) {
    if (!slot_) return;
    uint32_t* taken = FieldPtr(
        *slot_ + (up ? KEYHOOK_SLOT_UP_TAKEN : KEYHOOK_SLOT_DOWN_TAKEN));
    std::atomic_ref(*taken).store(serial);
    platform::WakeFieldWaiters(taken);
  }

  void Run() {
    ClaimSlot();
    platform::Event* wait_set[] = {&down_, &up_, &stop_};
    if (Field(KEYHOOK_DOWN_PENDING) == 0) down_.Reset();
    if (Field(KEYHOOK_UP_PENDING) == 0) up_.Reset();
    {
      std::lock_guard lock(mutex_);
      waiting_ = true;
      changed_.notify_all();
    }
    for (;;) {
      platform::WaitAnyResult r = platform::WaitAny(wait_set, 300);
      if (r.status == platform::WaitStatus::kTimedOut) continue;
      if (r.status != platform::WaitStatus::kSignaled || r.index == 2) return;
      const bool up = r.index == 1;
      if (!Take(up ? up_ : down_, up ? KEYHOOK_UP_PENDING : KEYHOOK_DOWN_PENDING,
                up ? KEYHOOK_UP_CODE : KEYHOOK_DOWN_CODE,
                up ? KEYHOOK_UP_ACK : KEYHOOK_DOWN_ACK, up))
        break;
    }
    if (slot_) std::atomic_ref(*FieldPtr(*slot_ + KEYHOOK_SLOT_REPORTER)).store(0);
  }

  bool Take(platform::Event& event, size_t pending_at, size_t code_at,
            size_t ack_at, bool up) {
    std::atomic_ref pending(*FieldPtr(pending_at));
    if (pending.load() == 1) event.Reset();
    pending.fetch_sub(1);
    platform::Deadline patience(kPatienceMs);
    while (pending.load() != 0) {
      if (patience.Expired()) {
        std::lock_guard lock(mutex_);
        stuck_ = true;
        changed_.notify_all();
        return false;
      }
      std::this_thread::yield();
    }
    const uint32_t serial =
        Field(up ? KEYHOOK_UP_SERIAL : KEYHOOK_DOWN_SERIAL);
    std::atomic_ref(*FieldPtr(ack_at)).store(1);
    const auto code = static_cast<uint8_t>(Field(code_at));
    uint8_t byte = up ? (code | 0x80) : code;
    if (!up && code == KEYHOOK_ESCAPE_ZERO) byte = 0x00;
    if (!up && code == KEYHOOK_ESCAPE_HIGH) byte = 0x80;
    {
      std::lock_guard lock(mutex_);
      events_.push_back({code, up});
      queue_.push_back(byte);
      changed_.notify_all();
    }
    Report(up, serial);
    return true;
  }

  Reports reports_;
  std::optional<size_t> slot_;  // the claimed slot's offset
  platform::SharedMemory section_;
  platform::SharedView view_;
  platform::Event down_, up_, stop_;
  std::string error_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<KeyEvent> events_;
  std::vector<uint8_t> queue_;
  bool stuck_ = false;
  bool waiting_ = false;
};

std::string LibraryPath() {
  std::string program = platform::ProgramPath();
  return program.substr(0, program.rfind('/') + 1) + "libkeyhook-virtual.so";
}

class KeyhookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetKeyboardInput();
    vkbd::VirtualKeyboardConfig config;
    config.usb_hid_download = true;
    keyboard_ = std::make_shared<vkbd::VirtualKeyboard>(config);
    attached_ = vkbd::Attach(keyboard_);
    LoadService();
  }
  void LoadService() {
    std::string error;
    library_ = platform::Module::Load(LibraryPath(), &error);
    ASSERT_TRUE(library_.ok()) << error;
    init_ = library_.Function<InitKeyhookProc>("InitKeyhook", &error);
    release_ = library_.Function<ReleaseKeyhookProc>("ReleaseKeyhook", &error);
    command_ = library_.Function<QdvCommandProc>("qdv_command", &error);
    insert_ = library_.Function<InsertKeyboardProc>("InsertKeyboard", &error);
    delete_ = library_.Function<DeleteKeyboardProc>("DeleteKeyboard", &error);
    ASSERT_TRUE(init_ && release_ && command_ && insert_ && delete_) << error;
  }
  void TearDown() override {
    if (release_) release_();
    library_.Release();
    vkbd::Detach(&attached_);
    keyboard_.reset();
    platform::ResetKeyboardInput();
  }

  // Sends each byte as the USB transport does, one at a time.
  void Send(std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) {
      uint32_t slot = b;  // the byte travels in a 32-bit argument slot
      ASSERT_EQ(command_(reinterpret_cast<const uint8_t*>(&slot), 1),
                KEYHOOK_COMMAND_TAKEN)
          << "byte " << int{b};
    }
  }
  template <size_t N>
  void Send(const std::array<uint8_t, N>& bytes) {
    for (uint8_t b : bytes) Send({b});
  }

  // Reads bytes 0x0100-0x0107 through the service in HID download mode.
  std::vector<uint8_t> ReadBlockOverUsb() {
    Receiver receiver;
    EXPECT_TRUE(receiver.ok());
    EXPECT_EQ(insert_(), 1);
    receiver.Start();
    Send({0xEF, 0x00, 0xEF, 0x0E});
    Send(vkbd::EncodeHexHeader(0x0100, 8));
    std::vector<uint8_t> bytes = receiver.WaitForBytes(8);
    receiver.Stop();
    delete_();
    return bytes;
  }

  // Typed keystrokes reach the service's hook when this thread pumps.
  void PumpUntil(Receiver& receiver, size_t count) {
    platform::Deadline patience(kPatienceMs);
    platform::Message msg;
    while (receiver.events().size() < count && !patience.Expired()) {
      if (!platform::PeekQueueMessage(&msg)) platform::Sleep(1);
    }
  }

  std::shared_ptr<vkbd::VirtualKeyboard> keyboard_;
  vkbd::AttachedHardware attached_;
  platform::Module library_;
  InitKeyhookProc init_ = nullptr;
  ReleaseKeyhookProc release_ = nullptr;
  QdvCommandProc command_ = nullptr;
  InsertKeyboardProc insert_ = nullptr;
  DeleteKeyboardProc delete_ = nullptr;
};

TEST_F(KeyhookTest, TypedProbeAnswerReachesAReceiverAsDownAndUpCode) {
  // The transport opens the events as soon as it has loaded the service.
  Receiver receiver;
  ASSERT_TRUE(receiver.ok()) << receiver.error();
  ASSERT_NE(init_(), 0);
  EXPECT_NE(init_(), 0);  // a second call while active changes nothing
  ASSERT_EQ(insert_(), 1);
  receiver.Start();

  Send({0xEF, 0x00});
  PumpUntil(receiver, 2);

  // The USB keyboard answers the probe with 0x2C (HID download mode).
  EXPECT_EQ(receiver.WaitForBytes(2), (std::vector<uint8_t>{0x2C, 0xAC}));
  EXPECT_EQ(receiver.events(),
            (std::vector<KeyEvent>{{0x2C, false}, {0x2C, true}}));
  EXPECT_EQ(receiver.Field(KEYHOOK_DOWN_ACK), 1u);
  EXPECT_EQ(receiver.Field(KEYHOOK_UP_ACK), 1u);
  EXPECT_EQ(receiver.Field(KEYHOOK_DOWN_PENDING), 0u);
  EXPECT_EQ(receiver.Field(KEYHOOK_UP_PENDING), 0u);
  receiver.Stop();
  EXPECT_EQ(delete_(), 1);
  EXPECT_EQ(delete_(), 0);  // nothing left to remove
}

// The probe switches the keyboard into HID download mode; a block written
// there and read back comes as raw bytes, 0x00 and 0x80 by their escapes and
// 0xFC/0xFD as key-ups.
TEST_F(KeyhookTest, MemoryReadInHidDownloadModeArrivesAsRawBytes) {
  ASSERT_NE(init_(), 0);
  Receiver receiver;
  ASSERT_TRUE(receiver.ok()) << receiver.error();
  ASSERT_EQ(insert_(), 1);
  receiver.Start();

  Send({0xEF, 0x00});  // typed answer stays in the input queue: not pumped
  const std::array<uint8_t, vkbd::kNewModeDataBytes> data = {
      0x00, 0x80, 0xFC, 0xFD, 0x7F, 0x01, 0xFF, 0x55};
  Send({0xEF, 0x0F});
  Send(vkbd::EncodeNewModeBlock(0x0100, 1, data));
  Send({0xEF, 0x0E});
  Send(vkbd::EncodeHexHeader(0x0100, 8));

  EXPECT_EQ(receiver.WaitForBytes(9),
            (std::vector<uint8_t>{0x21, 0x00, 0x80, 0xFC, 0xFD, 0x7F, 0x01,
                                  0xFF, 0x55}));
  const std::vector<KeyEvent> expected = {
      {0x21, false},  // the block's acknowledgement, counter 1
      {KEYHOOK_ESCAPE_ZERO, false}, {KEYHOOK_ESCAPE_HIGH, false},
      {0x7C, true}, {0x7D, true}, {0x7F, false}, {0x01, false},
      {0xFF, false}, {0x55, false}};
  EXPECT_EQ(receiver.events(), expected);
}

struct TwoReceivers {
  const char* name;
  Reports first;
  Reports second;
};

class KeyhookTwoReceiversTest
    : public KeyhookTest,
      public ::testing::WithParamInterface<TwoReceivers> {};

// Whether the service hands the next code over once both reported, or
// only after its pause (one does not report), no code is lost or taken
// twice.
TEST_P(KeyhookTwoReceiversTest, EachTakesEveryCodeInOrder) {
  ASSERT_NE(init_(), 0);
  Receiver first(GetParam().first), second(GetParam().second);
  ASSERT_TRUE(first.ok() && second.ok());
  ASSERT_EQ(insert_(), 1);
  ASSERT_EQ(insert_(), 1);
  first.Start();
  second.Start();

  Send({0xEF, 0x00});
  PumpUntil(first, 2);
  PumpUntil(second, 2);
  for (int round = 0; round < 4; ++round) {  // memory reads of bytes 0-7
    Send({0xEF, 0x0E});
    Send(vkbd::EncodeHexHeader(0x0000, 8));
  }

  std::vector<uint8_t> from_first = first.WaitForBytes(2 + 32);
  EXPECT_EQ(from_first.size(), 34u);
  EXPECT_EQ(second.WaitForBytes(2 + 32), from_first);
  EXPECT_FALSE(first.stuck() || second.stuck());
  EXPECT_EQ(std::vector<uint8_t>(from_first.begin(), from_first.begin() + 2),
            (std::vector<uint8_t>{0x2C, 0xAC}));
  // Each code was taken exactly once by each: the counter is back at 0.
  EXPECT_EQ(first.Field(KEYHOOK_DOWN_PENDING), 0u);
  EXPECT_EQ(first.Field(KEYHOOK_HANDOVER_TIMEOUTS), 0u);
  first.Stop();
  second.Stop();
  EXPECT_EQ(delete_(), 1);
  EXPECT_EQ(delete_(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Reporting, KeyhookTwoReceiversTest,
    ::testing::Values(TwoReceivers{"BothReport", Reports::kYes, Reports::kYes},
                      TwoReceivers{"OneReports", Reports::kYes, Reports::kNo},
                      TwoReceivers{"NeitherReports", Reports::kNo,
                                   Reports::kNo}),
    [](const ::testing::TestParamInfo<TwoReceivers>& info) {
      return std::string(info.param.name);
    });

TEST_F(KeyhookTest, CommandFailsWithoutHookOrBytes) {
  const uint8_t probe = 0xEF;
  EXPECT_EQ(command_(&probe, 1), KEYHOOK_COMMAND_NO_ANSWER);  // no InitKeyhook
  ASSERT_NE(init_(), 0);
  EXPECT_EQ(command_(nullptr, 1), KEYHOOK_COMMAND_NO_ANSWER);
  EXPECT_EQ(command_(&probe, 0), KEYHOOK_COMMAND_NO_ANSWER);
  EXPECT_EQ(command_(&probe, 1), KEYHOOK_COMMAND_TAKEN);
  ASSERT_NE(release_(), 0);
  EXPECT_EQ(command_(&probe, 1), KEYHOOK_COMMAND_NO_ANSWER);
}

TEST_F(KeyhookTest, ReleaseKeyhookRemovesTheNamedObjects) {
  // Made at load time, so a transport can open the events before InitKeyhook.
  EXPECT_TRUE(platform::Event::Open(KEYHOOK_EVENT_DOWN_NAME).ok());
  ASSERT_NE(init_(), 0);
  ASSERT_NE(release_(), 0);
  EXPECT_NE(release_(), 0);  // releasing again is allowed

  std::string error;
  EXPECT_FALSE(platform::SharedMemory::Open(KEYHOOK_SHARED_MEMORY_NAME,
                                            KEYHOOK_SHARED_MEMORY_SIZE, &error)
                   .ok());
  EXPECT_FALSE(platform::Event::Open(KEYHOOK_EVENT_DOWN_NAME).ok());
  EXPECT_FALSE(platform::Event::Open(KEYHOOK_EVENT_UP_NAME).ok());

  ASSERT_NE(init_(), 0);  // and InitKeyhook makes them again
  EXPECT_TRUE(platform::Event::Open(KEYHOOK_EVENT_UP_NAME).ok());
}

// A transport re-arms the hook (ReleaseKeyhook, InitKeyhook) while it keeps
// its own handles: its registration and the objects stay.
TEST_F(KeyhookTest, ReArmingKeepsTheRegistration) {
  ASSERT_NE(init_(), 0);
  Receiver receiver;
  ASSERT_TRUE(receiver.ok());
  ASSERT_EQ(insert_(), 1);
  receiver.Start();
  ASSERT_NE(release_(), 0);
  ASSERT_NE(init_(), 0);
  EXPECT_EQ(receiver.Field(KEYHOOK_RECEIVERS), 1u);

  Send({0xEF, 0x00, 0xEF, 0x0E});
  Send(vkbd::EncodeHexHeader(0x0000, 2));
  EXPECT_EQ(receiver.WaitForBytes(2).size(), 2u);
}

// A service unloaded after ReleaseKeyhook with a registration of its
// process left takes it out of the section all the same: the process lives
// on, so no prune would, and every code would wait for a receiver that is
// not there.
TEST_F(KeyhookTest, UnloadingTheServiceWithdrawsItsRegistrations) {
  Receiver holder(Reports::kNo);  // another program holding the section
  ASSERT_TRUE(holder.ok()) << holder.error();
  ASSERT_NE(init_(), 0);
  ASSERT_EQ(insert_(), 1);
  ASSERT_NE(release_(), 0);
  ASSERT_EQ(holder.Field(KEYHOOK_RECEIVERS), 1u);

  library_.Release();

  EXPECT_EQ(holder.Field(KEYHOOK_RECEIVERS), 0u);
  ASSERT_NO_FATAL_FAILURE(LoadService());
}

constexpr std::array<uint8_t, vkbd::kNewModeDataBytes> kBlock = {
    0xA5, 0x5A, 0xA5, 0x5A, 0xA5, 0x5A, 0xA5, 0x5A};

// Unloading really unloads the service: the next load starts unarmed. The
// keyboard is the process's, not the library's, so what was written stays.
TEST_F(KeyhookTest, ReloadStartsAFreshServiceOnTheSameKeyboard) {
  ASSERT_NE(init_(), 0);
  const std::vector<uint8_t> factory = ReadBlockOverUsb();
  ASSERT_EQ(factory.size(), 8u);
  ASSERT_NE(factory, std::vector<uint8_t>(kBlock.begin(), kBlock.end()));
  Send({0xEF, 0x0F});
  Send(vkbd::EncodeNewModeBlock(0x0100, 1, kBlock));

  release_();
  library_.Release();
  ASSERT_NO_FATAL_FAILURE(LoadService());
  const uint8_t probe = 0xEF;
  EXPECT_EQ(command_(&probe, 1), KEYHOOK_COMMAND_NO_ANSWER);  // not armed
  ASSERT_NE(init_(), 0);
  EXPECT_EQ(ReadBlockOverUsb(),
            std::vector<uint8_t>(kBlock.begin(), kBlock.end()));
}

// A block the filter driver ("\\.\ZarnQdvDrv", the Windows 2000/XP path)
// writes is the block the service reads back: one keyboard, one memory.
TEST_F(KeyhookTest, ServiceAndPs2PathShareOneMemory) {
  std::string error;
  platform::Device driver = platform::Device::Open("\\\\.\\ZarnQdvDrv", &error);
  ASSERT_TRUE(driver.ok()) << error;
  auto send_ps2 = [&](uint8_t byte) {
    // Unit id 0x00EF: the indicator word's low byte goes to the keyboard.
    const uint8_t request[4] = {0xEF, 0x00, byte, 0x00};
    EXPECT_TRUE(driver.Control(platform::kIoctlKeyboardSetIndicators, request,
                               sizeof(request), nullptr, 0));
  };
  send_ps2(0xEF);
  send_ps2(0x0F);
  for (uint8_t b : vkbd::EncodeNewModeBlock(0x0100, 1, kBlock)) send_ps2(b);
  driver.Close();
  platform::ResetKeyboardInput();  // the typed acknowledgement

  ASSERT_NE(init_(), 0);
  EXPECT_EQ(ReadBlockOverUsb(),
            std::vector<uint8_t>(kBlock.begin(), kBlock.end()));
}

// Without a process keyboard the service cannot reach one (this process
// brought its own hardware and unplugged it, so no default comes).
TEST_F(KeyhookTest, InitKeyhookFailsWithoutAKeyboard) {
  vkbd::Detach(&attached_);
  EXPECT_EQ(init_(), 0);
}

// The receiver lives in another process: it opens the objects by name and
// registers through its own call of InsertKeyboard.
TEST_F(KeyhookTest, ReceiverInAnotherProcessTakesTheCodes) {
  ASSERT_NE(init_(), 0);
  int ready[2], result[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(result), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Receiver receiver;
    if (!receiver.ok() || insert_() != 1) _exit(2);
    receiver.Start();
    const char go = 1;
    if (write(ready[1], &go, 1) != 1) _exit(3);
    std::vector<uint8_t> bytes = receiver.WaitForBytes(4);
    receiver.Stop();
    delete_();
    const ssize_t n = write(result[1], bytes.data(), bytes.size());
    _exit(n == static_cast<ssize_t>(bytes.size()) ? 0 : 4);
  }
  close(ready[1]);
  close(result[1]);
  pollfd wait_ready{ready[0], POLLIN, 0};
  ASSERT_EQ(poll(&wait_ready, 1, kPatienceMs), 1);
  char go = 0;
  ASSERT_EQ(read(ready[0], &go, 1), 1);

  Send({0xEF, 0x00});  // typed: handed over as this thread pumps
  Send({0xEF, 0x0E});
  Send(vkbd::EncodeHexHeader(0x0000, 2));  // raw: handed over right here
  platform::Deadline patience(kPatienceMs);
  platform::Message msg;
  while (platform::QueuedKeystrokes() != 0 && !patience.Expired())
    platform::PeekQueueMessage(&msg);

  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  uint8_t bytes[8] = {};
  const ssize_t n = read(result[0], bytes, sizeof(bytes));
  close(ready[0]);
  close(result[0]);
  ASSERT_EQ(n, 4);
  // The memory read came before the typed answer: it was handed over inside
  // qdv_command, the keystrokes only when this thread pumped.
  EXPECT_EQ(bytes[2], 0x2C);
  EXPECT_EQ(bytes[3], 0xAC);
}

}  // namespace
