#include "platform/ipc.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/module.h"
#include "platform/scoped_test_config.h"
#include "tests/as_nobody.h"

extern char** environ;

namespace platform {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// How long a test waits for something that must happen: far beyond what any
// machine needs, so only a real fault runs into it.
constexpr int kPatienceMs = 30000;

milliseconds Since(steady_clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(steady_clock::now() - start);
}

// ipc_probe (ipc_probe.cpp) as a child process, its stdin and stdout on
// pipes. Killed and reaped by the destructor if still running.
class Probe {
 public:
  explicit Probe(const std::vector<std::string>& args) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string program =
        std::filesystem::path(ProgramPath()).parent_path() / "ipc_probe";
    std::vector<char*> argv{program.data()};
    std::vector<std::string> copies = args;
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(),
                    environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    output_ = out[0];
  }

  ~Probe() {
    if (pid_ > 0) Kill();
    CloseInput();
    if (output_ >= 0) close(output_);
  }

  int output_fd() const { return output_; }

  // The next line the probe prints, without its line break; "" when it
  // ends or prints nothing for |patience_ms|.
  std::string ReadLine(int patience_ms = kPatienceMs) {
    auto start = steady_clock::now();
    for (;;) {
      size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      int left = patience_ms - static_cast<int>(Since(start).count());
      pollfd p{output_, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, left) <= 0) return "";
      char chunk[256];
      ssize_t n = read(output_, chunk, sizeof chunk);
      if (n <= 0) return "";
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

  bool HasOutput(int patience_ms) {
    pollfd p{output_, POLLIN, 0};
    return !buffer_.empty() || poll(&p, 1, patience_ms) > 0;
  }

  void CloseInput() {
    if (input_ >= 0) close(input_);
    input_ = -1;
  }

  // The exit status once the probe has ended; -1 if it was killed.
  int Finish() {
    CloseInput();
    int status = 0;
    if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  void Kill() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  // Whether the probe sleeps in a futex wait: it has nothing else to block on
  // once it said "ready".
  bool SleepsInFutex() const {
    std::ifstream wchan("/proc/" + std::to_string(pid_) + "/wchan");
    std::string where;
    wchan >> where;
    return where.find("futex") != std::string::npos;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string buffer_;
};

// Runs |args| in a probe to its end; its output lines joined by '\n'.
std::string RunProbe(const std::vector<std::string>& args) {
  Probe probe(args);
  std::string all, line;
  while (!(line = probe.ReadLine()).empty())
    all += (all.empty() ? "" : "\n") + line;
  probe.Finish();
  return all;
}

// Which of |probes| prints a line first, within kPatienceMs; -1 if none.
int FirstToSpeak(std::vector<Probe*> probes) {
  std::vector<pollfd> fds;
  for (Probe* probe : probes) fds.push_back({probe->output_fd(), POLLIN, 0});
  if (poll(fds.data(), fds.size(), kPatienceMs) <= 0) return -1;
  for (size_t i = 0; i < fds.size(); ++i) {
    if (fds[i].revents != 0) return static_cast<int>(i);
  }
  return -1;
}

class IpcTest : public ::testing::Test {
 protected:
  void SetUp() override { SetTimeScale(1.0); }

  // A name no other test, and no parallel run of this one, uses.
  std::string Name(const std::string& suffix = "") const {
    return "ipctest-" + std::to_string(getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() +
           suffix;
  }

  static bool Exists(const std::string& name) {
    std::string posix;
    return IpcObjectPath(name, &posix, nullptr) &&
           std::filesystem::exists("/dev/shm" + posix);
  }
};

// On real hardware the names are the machine's own, as a real keyboard-hook
// service makes them (the virtual keyboard's are scoped: hardware_test.cpp).
TEST(IpcObjectPathTest, MapsWindowsNamesIntoThisUsersNamespace) {
  ScopedTestConfig native("[hardware]\nbackend=native\n");
  std::string prefix = "/qdv-" + std::to_string(geteuid()) + "-";
  struct Case {
    std::string name;
    bool ok;
  };
  const Case kCases[] = {
      {"OposSharedMemory", true},
      {"KeyboardHookEventDown", true},
      {"Name with blanks.and.dots", true},
      {"..", true},  // no directory here: the prefix makes it a plain name
      {std::string(200, 'x'), true},
      {std::string(201, 'x'), false},
      {"", false},
      {"a/b", false},
      {"Global\\OposSharedMemory", false},
      {"tab\there", false},
      {"del\x7f", false},
  };
  for (const Case& c : kCases) {
    std::string posix = "unchanged", error;
    EXPECT_EQ(c.ok, IpcObjectPath(c.name, &posix, &error)) << c.name;
    if (c.ok) {
      EXPECT_EQ(prefix + c.name, posix);
    } else {
      EXPECT_EQ("unchanged", posix);
      EXPECT_FALSE(error.empty()) << c.name;
    }
  }
}

TEST_F(IpcTest, ObjectsAreForTheOwnerOnlyWhateverTheUmask) {
  mode_t old_mask = umask(0);
  Event event = Event::Create(Name("e"), EventReset::kManual, false);
  SharedMemory section = SharedMemory::Create(Name("s"), 64);
  WaitableTimer timer = WaitableTimer::Create(Name("t"));
  umask(old_mask);
  ASSERT_TRUE(event.ok() && section.ok() && timer.ok());
  for (const char* suffix : {"e", "s", "t"}) {
    std::string posix;
    ASSERT_TRUE(IpcObjectPath(Name(suffix), &posix, nullptr));
    struct stat st = {};
    ASSERT_EQ(0, stat(("/dev/shm" + posix).c_str(), &st)) << posix;
    EXPECT_EQ(0600u, st.st_mode & 07777) << posix;
    EXPECT_EQ(geteuid(), st.st_uid);
  }
}

TEST_F(IpcTest, OpeningAnAbsentNameFailsAndSaysWhich) {
  std::string event_error, section_error, timer_error;
  EXPECT_FALSE(Event::Open(Name(), &event_error).ok());
  EXPECT_FALSE(SharedMemory::Open(Name(), 16, &section_error).ok());
  EXPECT_FALSE(WaitableTimer::Open(Name(), &timer_error).ok());
  for (const std::string& error : {event_error, section_error, timer_error}) {
    EXPECT_NE(std::string::npos, error.find("\"" + Name() + "\"")) << error;
    EXPECT_NE(std::string::npos, error.find("does not exist")) << error;
  }
  EXPECT_FALSE(Exists(Name()));  // a failed open leaves nothing behind
}

TEST_F(IpcTest, CreatingAnExistingEventOpensItAsItIs) {
  bool existed = true;
  Event first = Event::Create(Name(), EventReset::kAuto, true, &existed);
  ASSERT_TRUE(first.ok());
  EXPECT_FALSE(existed);

  Event second = Event::Create(Name(), EventReset::kManual, false, &existed);
  ASSERT_TRUE(second.ok());
  EXPECT_TRUE(existed);
  EXPECT_EQ(EventReset::kAuto, second.reset_mode());
  // Still signalled from its creation; one wait takes that signal for both.
  EXPECT_EQ(WaitStatus::kSignaled, second.Wait(0));
  EXPECT_EQ(WaitStatus::kTimedOut, first.Wait(0));
}

TEST_F(IpcTest, TheNameGoesWithTheLastHandle) {
  Event created = Event::Create(Name("e"), EventReset::kManual, false);
  Event opened = Event::Open(Name("e"));
  ASSERT_TRUE(opened.ok());
  created = Event();
  EXPECT_TRUE(Event::Open(Name("e")).ok());
  opened = Event();
  EXPECT_FALSE(Event::Open(Name("e")).ok());
  EXPECT_FALSE(Exists(Name("e")));

  // A view holds its section, as on Windows.
  SharedMemory section = SharedMemory::Create(Name("s"), 100);
  SharedView view = section.Map();
  ASSERT_TRUE(view.ok());
  section = SharedMemory();
  EXPECT_TRUE(SharedMemory::Open(Name("s"), 100).ok());
  view.Unmap();
  EXPECT_FALSE(view.ok());
  EXPECT_FALSE(SharedMemory::Open(Name("s"), 100).ok());
  EXPECT_FALSE(Exists(Name("s")));
}

TEST_F(IpcTest, ANameOfAnotherKindIsRefused) {
  SharedMemory section = SharedMemory::Create(Name(), 32);
  ASSERT_TRUE(section.ok());
  std::string error;
  EXPECT_FALSE(Event::Open(Name(), &error).ok());
  EXPECT_NE(std::string::npos,
            error.find("is a shared memory section, not an event"))
      << error;
  EXPECT_FALSE(Event::Create(Name(), EventReset::kAuto, false, nullptr).ok());
  EXPECT_FALSE(WaitableTimer::Create(Name()).ok());
  EXPECT_TRUE(SharedMemory::Open(Name(), 32).ok());
}

TEST_F(IpcTest, ASetInOneProcessWakesAWaiterInTheOther) {
  for (EventReset reset : {EventReset::kManual, EventReset::kAuto}) {
    SCOPED_TRACE(reset == EventReset::kManual ? "manual" : "auto");
    Event event = Event::Create(Name(), reset, false);
    ASSERT_TRUE(event.ok());

    Probe waiter({"wait", std::to_string(kPatienceMs), Name()});
    ASSERT_EQ("ready", waiter.ReadLine());
    ASSERT_TRUE(event.Set());
    EXPECT_EQ("signaled 0", waiter.ReadLine());
    EXPECT_EQ(0, waiter.Finish());
    ASSERT_TRUE(event.Reset());

    std::thread setter([&] { EXPECT_EQ("set", RunProbe({"set", Name()})); });
    auto start = steady_clock::now();
    EXPECT_EQ(WaitStatus::kSignaled, event.Wait(kPatienceMs));
    EXPECT_LT(Since(start).count(), kPatienceMs);
    setter.join();
  }
}

TEST_F(IpcTest, WaitAnyGivesTheIndexOfTheSignalledEvent) {
  std::vector<Event> events;
  for (int i = 0; i < 3; ++i) {
    events.push_back(
        Event::Create(Name(std::to_string(i)), EventReset::kAuto, false));
    ASSERT_TRUE(events.back().ok());
  }
  Event* all[] = {&events[0], &events[1], &events[2]};

  // Another process sets the third.
  std::thread setter([&] { RunProbe({"set", Name("2")}); });
  WaitAnyResult result = WaitAny(all, kPatienceMs);
  setter.join();
  EXPECT_EQ(WaitStatus::kSignaled, result.status);
  EXPECT_EQ(2u, result.index);

  // Another process waits on all three and is released by the second.
  Probe waiter(
      {"wait", std::to_string(kPatienceMs), Name("0"), Name("1"), Name("2")});
  ASSERT_EQ("ready", waiter.ReadLine());
  ASSERT_TRUE(events[1].Set());
  EXPECT_EQ("signaled 1", waiter.ReadLine());

  // Of several signalled, the lowest index wins and keeps the others' signals.
  events[2].Set();
  events[1].Set();
  result = WaitAny(all, 0);
  EXPECT_EQ(WaitStatus::kSignaled, result.status);
  EXPECT_EQ(1u, result.index);
  EXPECT_EQ(WaitStatus::kTimedOut, events[1].Wait(0));
  EXPECT_EQ(WaitStatus::kSignaled, events[2].Wait(0));
}

TEST_F(IpcTest, AnAutoResetEventReleasesExactlyOneWaiterPerSet) {
  Event event = Event::Create(Name(), EventReset::kAuto, false);
  Probe a({"wait", std::to_string(kPatienceMs), Name()});
  Probe b({"wait", std::to_string(kPatienceMs), Name()});
  ASSERT_EQ("ready", a.ReadLine());
  ASSERT_EQ("ready", b.ReadLine());

  ASSERT_TRUE(event.Set());
  int first = FirstToSpeak({&a, &b});
  ASSERT_NE(-1, first);
  Probe& woken = first == 0 ? a : b;
  Probe& other = first == 0 ? b : a;
  EXPECT_EQ("signaled 0", woken.ReadLine());
  EXPECT_EQ(WaitStatus::kTimedOut, event.Wait(0));  // the signal was taken
  EXPECT_FALSE(other.HasOutput(300));

  ASSERT_TRUE(event.Set());
  EXPECT_EQ("signaled 0", other.ReadLine());
  EXPECT_EQ(WaitStatus::kTimedOut, event.Wait(0));
}

TEST_F(IpcTest, AManualResetEventReleasesEveryWaiterAndStaysSet) {
  Event event = Event::Create(Name(), EventReset::kManual, false);
  std::vector<std::unique_ptr<Probe>> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.push_back(std::make_unique<Probe>(
        std::vector<std::string>{"wait", std::to_string(kPatienceMs), Name()}));
    ASSERT_EQ("ready", waiters.back()->ReadLine());
  }
  ASSERT_TRUE(event.Set());
  for (auto& waiter : waiters) EXPECT_EQ("signaled 0", waiter->ReadLine());
  EXPECT_EQ(WaitStatus::kSignaled, event.Wait(0));
  EXPECT_EQ(WaitStatus::kSignaled, event.Wait(0));
}

// The USB link's receivers rely on this: the last receiver to take a key
// code resets the event, maybe before the others have woken.
TEST_F(IpcTest, ASetReleasesASleepingWaiterEvenIfResetAtOnce) {
  Event event = Event::Create(Name(), EventReset::kManual, false);
  Probe waiter({"wait", std::to_string(kPatienceMs), Name()});
  ASSERT_EQ("ready", waiter.ReadLine());
  auto start = steady_clock::now();
  while (!waiter.SleepsInFutex()) {
    ASSERT_LT(Since(start).count(), kPatienceMs) << "the probe never slept";
    std::this_thread::sleep_for(milliseconds(1));
  }
  ASSERT_TRUE(event.Set());
  ASSERT_TRUE(event.Reset());
  EXPECT_EQ("signaled 0", waiter.ReadLine());
}

TEST_F(IpcTest, WaitsTimeOutWhenNothingIsSignalled) {
  Event a = Event::Create(Name("a"), EventReset::kManual, false);
  Event b = Event::Create(Name("b"), EventReset::kAuto, false);
  WaitableTimer timer = WaitableTimer::Create(Name("t"));
  Event* both[] = {&a, &b};
  struct Case {
    const char* what;
    std::function<WaitStatus(uint32_t)> wait;
  };
  const Case kCases[] = {
      {"event", [&](uint32_t ms) { return b.Wait(ms); }},
      {"any", [&](uint32_t ms) { return WaitAny(both, ms).status; }},
      {"timer never set", [&](uint32_t ms) { return timer.Wait(ms); }},
  };
  for (const Case& c : kCases) {
    auto start = steady_clock::now();
    EXPECT_EQ(WaitStatus::kTimedOut, c.wait(0)) << c.what;
    EXPECT_EQ(WaitStatus::kTimedOut, c.wait(200)) << c.what;
    EXPECT_GE(Since(start).count(), 199) << c.what;
    EXPECT_LT(Since(start).count(), kPatienceMs) << c.what;
  }
}

TEST_F(IpcTest, TimeOutsFollowTheTimeScale) {
  Event event = Event::Create(Name(), EventReset::kAuto, false);
  SetTimeScale(0.001);
  auto start = steady_clock::now();
  EXPECT_EQ(WaitStatus::kTimedOut, event.Wait(100000));  // 100 ms scaled
  EXPECT_LT(Since(start).count(), kPatienceMs);
}

TEST_F(IpcTest, SharedMemoryWrittenByOneProcessIsReadByTheOther) {
  constexpr size_t kSize = 1408;
  bool existed = true;
  SharedMemory section = SharedMemory::Create(Name(), kSize, &existed);
  ASSERT_TRUE(section.ok());
  EXPECT_FALSE(existed);
  SharedView view = section.Map();
  ASSERT_TRUE(view.ok());
  ASSERT_EQ(kSize, view.size());
  auto bytes = static_cast<char*>(view.data());
  EXPECT_EQ(std::string(kSize, '\0'), std::string(bytes, kSize));

  std::memcpy(bytes + 100, "from parent", 11);
  EXPECT_EQ("from parent", RunProbe({"read", Name(), "1408", "100", "11"}));
  EXPECT_EQ("written",
            RunProbe({"write", Name(), "1408", "844", "from child"}));
  EXPECT_EQ("from child", std::string(bytes + 844, 10));
  // The last byte is the section's; the one after is no one's.
  EXPECT_EQ("written", RunProbe({"write", Name(), "1408", "1407", "z"}));
  EXPECT_EQ('z', bytes[kSize - 1]);
  EXPECT_NE("written", RunProbe({"write", Name(), "1408", "1408", "z"}));
}

TEST_F(IpcTest, AnExistingSectionMustBeAsLargeAsAskedFor) {
  SharedMemory section = SharedMemory::Create(Name(), 1408);
  ASSERT_TRUE(section.ok());
  std::string error;
  EXPECT_FALSE(SharedMemory::Open(Name(), 1409, &error).ok());
  EXPECT_NE(std::string::npos, error.find("holds 1408 bytes")) << error;
  EXPECT_FALSE(SharedMemory::Create(Name(), 4096).ok());

  bool existed = false;
  SharedMemory smaller = SharedMemory::Create(Name(), 100, &existed);
  ASSERT_TRUE(smaller.ok());
  EXPECT_TRUE(existed);
  EXPECT_EQ(1408u, smaller.size());
  EXPECT_EQ(1408u, smaller.Map().size());

  EXPECT_FALSE(SharedMemory::Create(Name("zero"), 0).ok());
  EXPECT_FALSE(SharedMemory::Create(Name("huge"), size_t{1} << 31).ok());
}

TEST_F(IpcTest, TheTimerFiresOnceItsDueTimeHasCome) {
  WaitableTimer timer = WaitableTimer::Create(Name());
  ASSERT_TRUE(timer.ok());
  ASSERT_TRUE(timer.SetOnce(60000));
  EXPECT_EQ(WaitStatus::kTimedOut, timer.Wait(0));

  // Set anew by another process while this one waits towards the old due
  // time: the waiter follows the new one.
  auto start = steady_clock::now();
  std::thread setter([&] {
    EXPECT_EQ("set", RunProbe({"set-timer", Name(), "100"}));
  });
  EXPECT_EQ(WaitStatus::kSignaled, timer.Wait(kPatienceMs));
  setter.join();
  EXPECT_GE(Since(start).count(), 99);
  // Manual reset: the signal stays until the timer is set again.
  EXPECT_EQ(WaitStatus::kSignaled, timer.Wait(0));
  EXPECT_EQ(WaitStatus::kSignaled, WaitableTimer::Open(Name()).Wait(0));
  ASSERT_TRUE(timer.SetOnce(60000));
  EXPECT_EQ(WaitStatus::kTimedOut, timer.Wait(0));
}

TEST_F(IpcTest, AHolderThatDiesGivesUpItsReference) {
  // The survivor's close removes the name although the dead never closed.
  {
    Probe holder({"hold", Name()});
    ASSERT_EQ("ready new", holder.ReadLine());
    Event opened = Event::Open(Name());
    ASSERT_TRUE(opened.ok());
    holder.Kill();
    EXPECT_TRUE(Event::Open(Name()).ok());
  }
  EXPECT_FALSE(Exists(Name()));

  // A name whose only holder died counts as gone.
  Probe holder({"hold", Name()});
  ASSERT_EQ("ready new", holder.ReadLine());
  holder.Kill();
  EXPECT_FALSE(Event::Open(Name()).ok());
  bool existed = true;
  Event fresh = Event::Create(Name(), EventReset::kManual, false, &existed);
  ASSERT_TRUE(fresh.ok());
  EXPECT_FALSE(existed);

  // And a live holder is seen as one.
  Probe second({"hold", Name()});
  EXPECT_EQ("ready existing", second.ReadLine());
  EXPECT_EQ(0, second.Finish());
}

TEST_F(IpcTest, AForkedChildClosingAnInheritedHandleLeavesTheParentsReference) {
  Event event = Event::Create(Name(), EventReset::kManual, false);
  ASSERT_TRUE(event.ok());
  pid_t child = fork();
  ASSERT_NE(-1, child);
  if (child == 0) {
    event = Event();
    _exit(0);
  }
  ASSERT_EQ(child, waitpid(child, nullptr, 0));
  EXPECT_TRUE(Event::Open(Name()).ok());
  event = Event();
  EXPECT_FALSE(Exists(Name()));
}

TEST_F(IpcTest, UnnamedEventsServeThreadsOfOneProcess) {
  Event down = Event::Create(Name(), EventReset::kManual, false);
  Event stop = Event::Create("", EventReset::kAuto, false);
  ASSERT_TRUE(stop.ok());
  EXPECT_FALSE(Event::Open("").ok());

  WaitAnyResult result{WaitStatus::kFailed, 0};
  std::thread worker([&] {
    Event* set[] = {&down, &stop};
    result = WaitAny(set, kPatienceMs);
  });
  ASSERT_TRUE(stop.Set());
  worker.join();
  EXPECT_EQ(WaitStatus::kSignaled, result.status);
  EXPECT_EQ(1u, result.index);
  EXPECT_EQ(WaitStatus::kTimedOut, stop.Wait(0));
}

TEST_F(IpcTest, HandlesThatAreNotOpenFailWithAText) {
  Event event = Event::Create(Name(), EventReset::kAuto, false);
  Event moved = std::move(event);
  EXPECT_TRUE(moved.ok());
  EXPECT_FALSE(event.ok());

  std::string error;
  EXPECT_FALSE(event.Set(&error));
  EXPECT_FALSE(error.empty());
  Event* with_closed[] = {&moved, &event};
  EXPECT_EQ(WaitStatus::kFailed, WaitAny(with_closed, 0).status);
  EXPECT_EQ(WaitStatus::kFailed, WaitAny({}, 0).status);
  std::vector<Event*> too_many(kMaxWaitObjects + 1, &moved);
  EXPECT_EQ(WaitStatus::kFailed, WaitAny(too_many, 0).status);
  EXPECT_FALSE(WaitableTimer().SetOnce(1, &error));
  EXPECT_FALSE(SharedMemory().Map(&error).ok());
}

// The USB keyboard-hook service and its receivers sleep on fields of their
// section: a wake must reach a sleeper in another process even when the
// field kept its value, and a sleep nobody ends ends at its time-out.
TEST_F(IpcTest, AWakeReachesAFieldSleeperInAnotherProcess) {
  SharedMemory section = SharedMemory::Create(Name(), 64);
  SharedView view = section.Map();
  ASSERT_TRUE(view.ok());
  const auto* field =
      reinterpret_cast<const uint32_t*>(static_cast<char*>(view.data()) + 8);

  // An hour: only the wake can end it within the test's patience.
  Probe sleeper({"wait-field", Name(), "64", "8", "3600000000"});
  ASSERT_EQ("ready 0", sleeper.ReadLine());
  auto start = steady_clock::now();
  while (!sleeper.SleepsInFutex()) {
    ASSERT_LT(Since(start).count(), kPatienceMs) << "the probe never slept";
    std::this_thread::sleep_for(milliseconds(1));
  }
  WakeFieldWaiters(field);
  EXPECT_EQ("returned", sleeper.ReadLine());

  Probe unwoken({"wait-field", Name(), "64", "8", "100000"});
  ASSERT_EQ("ready 0", unwoken.ReadLine());
  EXPECT_EQ("returned", unwoken.ReadLine());
  EXPECT_EQ(0, unwoken.Finish());
}

// --- Names another user made first --------------------------------------------

// How long a refused open may take to answer: at once, really; a wait on a
// lock that is never given up would run into it.
constexpr int kRefusalPatienceMs = 10000;

std::string FileOf(const std::string& name) {
  std::string posix;
  return IpcObjectPath(name, &posix, nullptr) ? "/dev/shm" + posix : "";
}

// Takes the guard lock every open and close of an object waits for (the
// lock on byte 0 of the object's file, shared_segment.cpp).
bool LockGuard(int fd) {
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// The file of a name made first by the user nobody, open to everyone, with
// its guard lock held until this object goes: what a hostile local user can
// do to the names of another.
class PlantedByNobody {
 public:
  explicit PlantedByNobody(std::string file) : file_(std::move(file)) {
    int ready[2], hold[2];
    if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(hold, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(hold[1]);
      int fd = -1;
      const bool planted =
          qdv_test::BecomeNobody() &&
          (fd = open(file_.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666)) >= 0 &&
          fchmod(fd, 0666) == 0 && ftruncate(fd, 8192) == 0 && LockGuard(fd);
      const char answer = planted ? 'y' : 'n';
      if (write(ready[1], &answer, 1) != 1) _exit(1);
      char c;
      while (read(hold[0], &c, 1) > 0) {
      }
      unlink(file_.c_str());
      _exit(0);
    }
    close(ready[1]);
    close(hold[0]);
    hold_ = hold[1];
    char answer = 0;
    ok_ = pid_ > 0 && read(ready[0], &answer, 1) == 1 && answer == 'y';
    close(ready[0]);
  }
  ~PlantedByNobody() {
    if (hold_ >= 0) close(hold_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    unlink(file_.c_str());
  }
  bool ok() const { return ok_; }

 private:
  std::string file_;
  pid_t pid_ = -1;
  int hold_ = -1;
  bool ok_ = false;
};

struct PlantedCase {
  const char* name;
  // ipc_probe's arguments; "%NAME%" stands for the planted name.
  std::vector<std::string> probe;
  const char* refusal;  // how the probe's error begins
};

void PrintTo(const PlantedCase& c, std::ostream* os) { *os << c.name; }

class PlantedNameTest : public ::testing::TestWithParam<PlantedCase> {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "only root can act as another user";
  }
  static std::string Name() {
    return "ipctest-" + std::to_string(getpid()) + "-planted-" +
           GetParam().name;
  }
};

// Before the owner was checked the open waited for the planted lock, for
// good: every USB operation of the victim hung.
TEST_P(PlantedNameTest, IsRefusedAtOnceNamingItsFileAndOwner) {
  PlantedByNobody planted(FileOf(Name()));
  ASSERT_TRUE(planted.ok()) << "nobody could not make " << FileOf(Name());
  std::vector<std::string> args = GetParam().probe;
  for (std::string& arg : args)
    if (arg == "%NAME%") arg = Name();

  Probe probe(args);
  const std::string line = probe.ReadLine(kRefusalPatienceMs);

  ASSERT_FALSE(line.empty()) << "no answer in " << kRefusalPatienceMs
                             << " ms: the open waits on the planted lock";
  EXPECT_EQ(std::string(GetParam().refusal) + " \"" + Name() + "\": " +
                FileOf(Name()) +
                " belongs to the user nobody (uid 65534), not to the user "
                "root (uid 0)",
            line);
  EXPECT_EQ(1, probe.Finish());
}

INSTANTIATE_TEST_SUITE_P(
    Opens, PlantedNameTest,
    ::testing::Values(
        PlantedCase{"CreatingAnEvent", {"hold", "%NAME%"},
                    "cannot create the event"},
        PlantedCase{"OpeningAnEvent", {"set", "%NAME%"},
                    "cannot open the event"},
        PlantedCase{"OpeningASection", {"read", "%NAME%", "16", "0", "1"},
                    "cannot open the shared memory"},
        PlantedCase{"OpeningATimer", {"set-timer", "%NAME%", "1"},
                    "cannot open the waitable timer"}),
    [](const ::testing::TestParamInfo<PlantedCase>& info) {
      return std::string(info.param.name);
    });

// A file of this user that others may open is no object this tool set
// made (it makes them 0600): another user could lock it.
TEST_F(IpcTest, AnObjectOpenToOtherUsersIsRefused) {
  const std::string file = FileOf(Name());
  const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0) << file;
  ASSERT_EQ(0, fchmod(fd, 0606));
  close(fd);

  std::string error;
  EXPECT_FALSE(Event::Create(Name(), EventReset::kManual, false, nullptr,
                             &error)
                   .ok());
  EXPECT_NE(std::string::npos,
            error.find(": " + file + " is open to other users (mode 0606)"))
      << error;
  unlink(file.c_str());
}

// A process of this user that holds the guard lock (stopped while it
// opened the name, say) delays an open by a bounded time, not for good.
TEST_F(IpcTest, AGuardLockHeldByAnotherProcessEndsTheWaitWithAReason) {
  Event event = Event::Create(Name(), EventReset::kManual, false);
  ASSERT_TRUE(event.ok());
  {
    // A description of its own, so the probe's open waits for it. Let go
    // before the event closes, which takes the guard too.
    struct HeldGuard {
      int fd;
      ~HeldGuard() {
        if (fd >= 0) close(fd);
      }
    } held{open(FileOf(Name()).c_str(), O_RDWR)};
    ASSERT_GE(held.fd, 0);
    ASSERT_TRUE(LockGuard(held.fd));

    Probe probe({"set", Name()});
    const std::string line = probe.ReadLine(kPatienceMs);

    ASSERT_FALSE(line.empty()) << "no answer in " << kPatienceMs << " ms";
    EXPECT_NE(std::string::npos,
              line.find(": " + FileOf(Name()) +
                        " stays locked by another process of the user root"))
        << line;
  }
  EXPECT_EQ("set", RunProbe({"set", Name()})) << "usable once let go";
}

}  // namespace
}  // namespace platform
