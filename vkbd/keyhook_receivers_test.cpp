#include "vkbd/keyhook_receivers.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <vector>

namespace vkbd {
namespace {

// A section as the service's processes share it: anonymous shared memory,
// so forked children record themselves in it as a service of theirs would.
class KeyhookReceiversTest : public ::testing::Test {
 protected:
  void SetUp() override {
    void* p = mmap(nullptr, KEYHOOK_SHARED_MEMORY_SIZE, PROT_READ | PROT_WRITE,
                   MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(p, MAP_FAILED);
    section_ = static_cast<uint8_t*>(p);
    receivers_.Attach(section_);
  }
  void TearDown() override {
    for (pid_t child : children_) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    receivers_.Attach(nullptr);
    munmap(section_, KEYHOOK_SHARED_MEMORY_SIZE);
  }

  // A child that registers in the section and then only waits.
  pid_t RegisteredChild() {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
      KeyhookReceivers own;
      own.Attach(section_);
      own.Insert();
      const char done = 1;
      if (write(ready[1], &done, 1) != 1) _exit(1);
      for (;;) pause();
    }
    close(ready[1]);
    char done = 0;
    if (read(ready[0], &done, 1) != 1) return -1;
    close(ready[0]);
    children_.push_back(child);
    return child;
  }
  // Ends `child`; with `reap` it is waited for, else it stays a zombie.
  void End(pid_t child, bool reap) {
    kill(child, SIGKILL);
    if (reap) {
      waitpid(child, nullptr, 0);
      std::erase(children_, child);
    } else {
      // Dead, not reaped: its pid stays taken while the test looks.
      siginfo_t info = {};
      waitid(P_PID, child, &info, WEXITED | WNOWAIT);
    }
  }

  uint32_t& Word(size_t offset) {
    return *reinterpret_cast<uint32_t*>(section_ + offset);
  }
  uint64_t& Wide(size_t offset) {
    return *reinterpret_cast<uint64_t*>(section_ + offset);
  }
  static size_t Slot(size_t slot) {
    return KEYHOOK_TABLE + slot * KEYHOOK_SLOT_SIZE;
  }
  // The slot of `pid`'s registration, or KEYHOOK_SLOTS.
  size_t SlotOf(pid_t pid) {
    for (size_t slot = 0; slot < KEYHOOK_SLOTS; ++slot) {
      if (Word(Slot(slot) + KEYHOOK_SLOT_STATE) == KEYHOOK_SLOT_REGISTERED &&
          Word(Slot(slot) + KEYHOOK_SLOT_PID) == static_cast<uint32_t>(pid))
        return slot;
    }
    return KEYHOOK_SLOTS;
  }
  size_t FreeSlots() {
    size_t free = 0;
    for (size_t slot = 0; slot < KEYHOOK_SLOTS; ++slot)
      free += Word(Slot(slot) + KEYHOOK_SLOT_STATE) == KEYHOOK_SLOT_FREE;
    return free;
  }

  uint8_t* section_ = nullptr;
  KeyhookReceivers receivers_;
  std::vector<pid_t> children_;
};

// Only the registrations of processes that ended go, each once: a
// process killed and reaped, one killed but not yet reaped, and a slot
// whose pid another process now has. A live process of another pid
// namespace cannot be checked from here and stays.
TEST_F(KeyhookReceiversTest, PruneLeavesOutTheRegistrationsOfEndedProcesses) {
  receivers_.Insert();  // this process
  const pid_t live = RegisteredChild();
  const pid_t reaped = RegisteredChild();
  const pid_t zombie = RegisteredChild();
  const pid_t reused = RegisteredChild();
  const pid_t elsewhere = RegisteredChild();
  ASSERT_TRUE(live > 0 && reaped > 0 && zombie > 0 && reused > 0 &&
              elsewhere > 0);
  ASSERT_EQ(6u, receivers_.Count());
  End(reaped, true);
  End(zombie, false);
  Wide(Slot(SlotOf(reused)) + KEYHOOK_SLOT_START) += 1;  // another start
  End(elsewhere, true);
  Wide(Slot(SlotOf(elsewhere)) + KEYHOOK_SLOT_PID_NS) += 1;

  EXPECT_EQ(3u, receivers_.Prune());

  EXPECT_EQ(3u, receivers_.Count());
  EXPECT_NE(KEYHOOK_SLOTS, SlotOf(getpid()));
  EXPECT_NE(KEYHOOK_SLOTS, SlotOf(live));
  EXPECT_NE(KEYHOOK_SLOTS, SlotOf(elsewhere));
  EXPECT_EQ(KEYHOOK_SLOTS, SlotOf(reaped));
  EXPECT_EQ(KEYHOOK_SLOTS, SlotOf(zombie));
  EXPECT_EQ(KEYHOOK_SLOTS, SlotOf(reused));

  // Another service's instance pruning the same section finds nothing
  // left to take back.
  KeyhookReceivers other;
  other.Attach(section_);
  EXPECT_EQ(0u, other.Prune());
  EXPECT_EQ(3u, receivers_.Count());
}

// A process found alive is watched from then on: its end is seen by the
// next prune.
TEST_F(KeyhookReceiversTest, AProcessSeenAliveIsLeftOutOnceItEnds) {
  const pid_t child = RegisteredChild();
  ASSERT_GT(child, 0);
  EXPECT_EQ(0u, receivers_.Prune());
  End(child, false);
  EXPECT_EQ(1u, receivers_.Prune());
  EXPECT_EQ(0u, receivers_.Count());
}

TEST_F(KeyhookReceiversTest, RegistrationsBeyondTheTableAreCountedAlone) {
  for (int i = 0; i < KEYHOOK_SLOTS + 2; ++i) receivers_.Insert();
  EXPECT_EQ(uint32_t{KEYHOOK_SLOTS + 2}, receivers_.Count());
  EXPECT_EQ(0u, FreeSlots());
  for (int i = 0; i < KEYHOOK_SLOTS + 2; ++i) receivers_.Remove();
  EXPECT_EQ(0u, receivers_.Count());
  EXPECT_EQ(size_t{KEYHOOK_SLOTS}, FreeSlots());
  receivers_.Remove();
  EXPECT_EQ(0u, receivers_.Count()) << "never below 0";
}

// A receiver that still reports keeps its slot when its process takes back
// another registration.
TEST_F(KeyhookReceiversTest, RemoveFreesASlotWithoutAReporterFirst) {
  receivers_.Insert();
  receivers_.Insert();
  KeyhookReceivers::SlotList slots{};
  ASSERT_EQ(0u, receivers_.Reporters(&slots));
  Word(Slot(1) + KEYHOOK_SLOT_REPORTER) = 1;

  receivers_.Remove();

  ASSERT_EQ(1u, receivers_.Reporters(&slots));
  EXPECT_EQ(1u, slots[0]);
  EXPECT_EQ(1u, receivers_.Count());
}

}  // namespace
}  // namespace vkbd
