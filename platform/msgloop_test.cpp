#include "platform/msgloop.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/keyboard.h"

namespace platform {
namespace {

// Timer procedures are plain function pointers; they report here.
struct Fired {
  char name;
  uintptr_t id;
  ThreadId thread;
};
std::vector<Fired> g_fired;
int g_nested_pumps = 0;

template <char kName>
void QDV_STDCALL Record(WindowHandle window, uint32_t message, uintptr_t id,
                        uint32_t) {
  EXPECT_EQ(nullptr, window);
  EXPECT_EQ(kWmTimer, message);
  g_fired.push_back({kName, id, CurrentThreadId()});
}

std::string Names() {
  std::string names;
  for (const Fired& f : g_fired) names += f.name;
  return names;
}

long Count(char name) {
  std::string names = Names();
  return std::count(names.begin(), names.end(), name);
}

// Every test runs on a thread of its own, so each starts with an empty
// queue and no timers, whatever an earlier test left behind.
class MsgLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTimeScale(0.01);
    ResetKeyboardInput();
    g_fired.clear();
    g_nested_pumps = 0;
  }
  void TearDown() override { ResetKeyboardInput(); }

  template <class F>
  static void OnFreshThread(F body) {
    std::thread thread(body);
    thread.join();
  }

  static bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
  }
};

TEST_F(MsgLoopTest, DueTimersFireEarliestFirstAndRepeatUntilKilled) {
  OnFreshThread([] {
    // Made in the order they fall due, so a slow machine cannot reorder
    // them; the idle timer comes first to show the order is not the order
    // of making.
    uintptr_t idle = SetThreadTimer(nullptr, 0, 100000000, Record<'x'>);
    uintptr_t b = SetThreadTimer(nullptr, 0, 10, Record<'b'>);
    uintptr_t c = SetThreadTimer(nullptr, 0, 20, Record<'c'>);
    uintptr_t a = SetThreadTimer(nullptr, 0, 30, Record<'a'>);
    ASSERT_TRUE(a && b && c && idle);
    EXPECT_NE(a, b);

    Sleep(40);  // all three due
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(PumpOne());
    EXPECT_EQ("bca", Names());
    EXPECT_EQ(b, g_fired[0].id);
    EXPECT_EQ(CurrentThreadId(), g_fired[0].thread);

    while (Count('b') < 4) ASSERT_TRUE(GetAndDispatch());
    EXPECT_EQ(0, Count('x'));

    EXPECT_TRUE(KillThreadTimer(nullptr, a));
    EXPECT_TRUE(KillThreadTimer(nullptr, b));
    EXPECT_TRUE(KillThreadTimer(nullptr, c));
    EXPECT_FALSE(KillThreadTimer(nullptr, c));
    size_t fired = g_fired.size();
    Sleep(40);
    while (PumpOne()) {
    }
    EXPECT_EQ(fired, g_fired.size()) << "killed timers stay quiet";
    EXPECT_TRUE(KillThreadTimer(nullptr, idle));
  });
}

uintptr_t g_follower = 0;

// Kills its own timer and starts another from inside its procedure.
void QDV_STDCALL KillSelfAndStartFollower(WindowHandle, uint32_t, uintptr_t id,
                                          uint32_t) {
  g_fired.push_back({'k', id, CurrentThreadId()});
  EXPECT_TRUE(KillThreadTimer(nullptr, id));
  g_follower = SetThreadTimer(nullptr, 0, 0, Record<'f'>);
}

TEST_F(MsgLoopTest, ProcedureMayKillItsTimerAndStartAnother) {
  OnFreshThread([] {
    SetTimeScale(0);  // due at once: no waiting at all
    uintptr_t id = SetThreadTimer(nullptr, 0, 500, KillSelfAndStartFollower);
    ASSERT_NE(0u, id);
    ASSERT_TRUE(GetAndDispatch());
    ASSERT_NE(0u, g_follower);
    ASSERT_TRUE(GetAndDispatch());
    ASSERT_TRUE(GetAndDispatch());
    EXPECT_EQ("kff", Names());
    EXPECT_TRUE(KillThreadTimer(nullptr, g_follower));
    EXPECT_FALSE(PumpOne());
  });
}

// The capture wait, as the interface library runs it inside a timer or a
// hook: start a time-out timer whose procedure kills it and clears the timer
// field, then pump until the field is 0.
uintptr_t g_wait_timer = 0;

void QDV_STDCALL TimeoutTimerProc(WindowHandle, uint32_t, uintptr_t, uint32_t) {
  g_fired.push_back({'t', g_wait_timer, CurrentThreadId()});
  KillThreadTimer(nullptr, g_wait_timer);
  g_wait_timer = 0;
}

void QDV_STDCALL OuterProc(WindowHandle, uint32_t, uintptr_t id, uint32_t) {
  g_fired.push_back({'o', id, CurrentThreadId()});
  KillThreadTimer(nullptr, id);
  g_wait_timer = SetThreadTimer(nullptr, 0, 500, TimeoutTimerProc);
  while (g_wait_timer != 0) {
    if (PumpOne()) ++g_nested_pumps;
  }
  g_fired.push_back({'O', id, CurrentThreadId()});
}

TEST_F(MsgLoopTest, TimerProcedureMayPumpReentrantly) {
  OnFreshThread([] {
    uintptr_t ticker = SetThreadTimer(nullptr, 0, 100, Record<'r'>);
    SetThreadTimer(nullptr, 0, 0, OuterProc);
    while (Count('O') == 0) ASSERT_TRUE(GetAndDispatch());
    std::string names = Names();
    // The outer procedure ran once, the time-out ended its wait, and the
    // other timer kept firing inside the nested pump (500 ms > 100 ms).
    EXPECT_EQ(1, std::count(names.begin(), names.end(), 'o'));
    EXPECT_EQ(1, std::count(names.begin(), names.end(), 't'));
    EXPECT_LT(names.find('o'), names.find('r', names.find('o')));
    EXPECT_LT(names.find('r', names.find('o')), names.find('t'));
    EXPECT_EQ(names.find('t') + 1, names.find('O'));
    EXPECT_GE(g_nested_pumps, 2);
    EXPECT_TRUE(KillThreadTimer(nullptr, ticker));
  });
}

TEST_F(MsgLoopTest, GetWaitsForTheScaledInterval) {
  OnFreshThread([] {
    uintptr_t id = SetThreadTimer(nullptr, 0, 2000, Record<'a'>);  // 20 ms
    auto start = SteadyClock::now();
    ASSERT_TRUE(GetAndDispatch());
    auto waited = SteadyClock::now() - start;
    EXPECT_EQ("a", Names());
    EXPECT_GE(waited, ScaledDuration(2000) - std::chrono::milliseconds(1));
    EXPECT_LT(waited, std::chrono::seconds(30)) << "the interval was scaled";
    KillThreadTimer(nullptr, id);
  });
}

TEST_F(MsgLoopTest, PostedMessagesComeBeforeKeystrokesBeforeTimers) {
  OnFreshThread([] {
    SetTimeScale(0);
    uintptr_t id = SetThreadTimer(nullptr, 0, 10, Record<'a'>);
    const uint8_t a = 0x1E;
    InjectScancodes(&a, 1);
    ASSERT_TRUE(PostToThread(CurrentThreadId(), kWmUser + 1, 7, 8));
    PostQuit(3);
    Message msg;
    ASSERT_TRUE(PeekQueueMessage(&msg));
    EXPECT_EQ(kWmUser + 1, msg.message);
    EXPECT_EQ(7u, msg.wparam);
    EXPECT_EQ(8, msg.lparam);
    ASSERT_FALSE(GetQueueMessage(&msg));
    EXPECT_EQ(kWmQuit, msg.message);
    EXPECT_EQ(3u, msg.wparam);
    ASSERT_TRUE(PeekQueueMessage(&msg));
    EXPECT_EQ(kWmKeyDown, msg.message);
    ASSERT_TRUE(PeekQueueMessage(&msg));
    EXPECT_EQ(kWmTimer, msg.message);
    EXPECT_EQ(id, msg.wparam);
    EXPECT_TRUE(g_fired.empty()) << "peeking does not dispatch";
    DispatchQueueMessage(msg);
    EXPECT_EQ("a", Names());
    KillThreadTimer(nullptr, id);
  });
}

TEST_F(MsgLoopTest, OtherThreadsPostAndQuit) {
  ThreadId loop_thread = 0;
  std::atomic<bool> ready{false};
  std::vector<uintptr_t> received;
  int exit_code = -1;
  std::thread loop([&] {
    loop_thread = CurrentThreadId();
    event_fd();  // makes the queue, so posts can find it
    ready = true;
    Message msg;
    while (GetQueueMessage(&msg)) received.push_back(msg.wparam);
    exit_code = static_cast<int>(msg.wparam);
  });
  while (!ready) std::this_thread::yield();
  EXPECT_TRUE(PostToThread(loop_thread, kWmUser, 1, 0));
  EXPECT_TRUE(PostToThread(loop_thread, kWmUser, 2, 0));
  EXPECT_TRUE(PostToThread(loop_thread, kWmQuit, 5, 0));
  loop.join();
  EXPECT_EQ((std::vector<uintptr_t>{1, 2}), received);
  EXPECT_EQ(5, exit_code);
  EXPECT_FALSE(PostToThread(loop_thread, kWmUser, 3, 0)) << "thread is gone";
}

TEST_F(MsgLoopTest, PostedQueueIsBounded) {
  OnFreshThread([] {
    for (size_t i = 0; i < kMaxPostedMessages; ++i) {
      ASSERT_TRUE(PostToThread(CurrentThreadId(), kWmUser, i, 0));
    }
    EXPECT_FALSE(PostToThread(CurrentThreadId(), kWmUser, 0, 0));
    Message msg;
    ASSERT_TRUE(PeekQueueMessage(&msg));
    EXPECT_EQ(0u, msg.wparam);
    EXPECT_TRUE(PostToThread(CurrentThreadId(), kWmUser, 0, 0));
  });
}

TEST_F(MsgLoopTest, RefusesWindowsAndForeignTimers) {
  uintptr_t mine = SetThreadTimer(nullptr, 0, 100000000, Record<'a'>);
  ASSERT_NE(0u, mine);
  int not_a_window;
  EXPECT_EQ(0u, SetThreadTimer(&not_a_window, 0, 10, Record<'a'>));
  OnFreshThread([mine] { EXPECT_FALSE(KillThreadTimer(nullptr, mine)); });
  EXPECT_FALSE(KillThreadTimer(&not_a_window, mine));
  EXPECT_TRUE(KillThreadTimer(nullptr, mine));
}

// A library unloaded on another thread stops the timers it set on the
// application's thread: the stop waits in that thread's queue, and the
// timer never fires there again, while its other timers go on.
TEST_F(MsgLoopTest, AnotherThreadStopsATimerThroughItsQueue) {
  std::atomic<ThreadId> owner{0};
  std::atomic<uintptr_t> stopped{0};
  std::atomic<bool> go{false};
  std::thread loop([&] {
    // 'k' is set first and so is due first: had it survived, it would
    // fire before 'o'.
    stopped = SetThreadTimer(nullptr, 0, 10, Record<'k'>);
    const uintptr_t other = SetThreadTimer(nullptr, 0, 10, Record<'o'>);
    owner = CurrentThreadId();
    while (!go) std::this_thread::yield();
    Sleep(100);  // both are due now
    const Deadline limit(300000);
    while (Count('o') == 0 && !limit.Expired()) PumpOne();
    EXPECT_TRUE(KillThreadTimer(nullptr, other));
  });
  while (owner == 0) std::this_thread::yield();
  EXPECT_FALSE(KillThreadTimer(nullptr, stopped)) << "not this thread's";
  EXPECT_TRUE(KillThreadTimerOf(owner, stopped));
  go = true;
  loop.join();
  EXPECT_EQ("o", Names());
  EXPECT_FALSE(KillThreadTimerOf(owner, stopped)) << "the thread is gone";

  // On the calling thread it is KillThreadTimer.
  const uintptr_t mine = SetThreadTimer(nullptr, 0, 100000000, Record<'m'>);
  EXPECT_TRUE(KillThreadTimerOf(CurrentThreadId(), mine));
  EXPECT_FALSE(KillThreadTimer(nullptr, mine));
}

// Re-arms its own timer with a long interval, so nothing is due afterwards.
void QDV_STDCALL SlowDown(WindowHandle, uint32_t, uintptr_t id, uint32_t) {
  g_fired.push_back({'s', id, CurrentThreadId()});
  EXPECT_EQ(id, SetThreadTimer(nullptr, id, 100000000, SlowDown));
}

TEST_F(MsgLoopTest, EventFdIsReadableExactlyWhileSomethingIsDue) {
  OnFreshThread([] {
    int fd = event_fd();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(fd, event_fd());
    EXPECT_FALSE(Readable(fd));

    ASSERT_TRUE(PostToThread(CurrentThreadId(), kWmUser, 0, 0));
    EXPECT_TRUE(Readable(fd));
    EXPECT_TRUE(PumpOne());
    EXPECT_FALSE(Readable(fd));

    PostQuit(0);
    EXPECT_TRUE(Readable(fd));
    Message msg;
    EXPECT_FALSE(GetQueueMessage(&msg));
    EXPECT_FALSE(Readable(fd));

    // A timer makes it readable when it falls due, without anyone pumping.
    uintptr_t id = SetThreadTimer(nullptr, 0, 100, SlowDown);  // 1 ms
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(1, poll(&p, 1, 30000));
    EXPECT_TRUE(PumpOne());
    EXPECT_EQ("s", Names());
    EXPECT_FALSE(Readable(fd)) << "re-armed for much later";
    EXPECT_TRUE(KillThreadTimer(nullptr, id));
    EXPECT_FALSE(Readable(fd));
  });
}

// A timer that falls due while the queue sets it (between its two looks at
// the clock: the interval a fraction of a microsecond) is still signalled,
// so a loop waiting on the descriptor wakes; no wake-up is lost.
TEST_F(MsgLoopTest, ATimerDueWhileItIsSetIsNeverMissed) {
  OnFreshThread([] {
    SetTimeScale(0.0001);  // 1 ms: 100 ns
    const int fd = event_fd();
    int missed = 0;
    for (int i = 0; i < 20000 && missed == 0; ++i) {
      while (PumpOne()) {
      }
      ASSERT_FALSE(Readable(fd));
      const uintptr_t id = SetThreadTimer(nullptr, 0, 1 + i % 5, Record<'t'>);
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 2000) != 1) ++missed;  // 2 s of real time: lost
      KillThreadTimer(nullptr, id);
    }
    EXPECT_EQ(missed, 0);
  });
}

// The thread id is asked of the kernel once per thread; a forked child,
// whose thread has a new id, must not keep its parent's.
TEST(ThreadIdTest, IsTheKernelsIdInEveryThreadAndAfterAFork) {
  const ThreadId main_id = CurrentThreadId();
  EXPECT_EQ(static_cast<ThreadId>(gettid()), main_id);
  ThreadId other = 0;
  std::thread([&other] { other = CurrentThreadId(); }).join();
  EXPECT_NE(main_id, other);
  const pid_t child = fork();
  if (child == 0) {
    _exit(CurrentThreadId() == static_cast<ThreadId>(gettid()) ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
}

}  // namespace
}  // namespace platform
