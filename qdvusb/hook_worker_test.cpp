// The USB link's worker thread and the program's signals: while the worker
// runs, every thread of the process but the program's own blocks the
// signals a program handles (the kernel gives a process's signal to any
// thread that does not block it), and the faults stay open.
#include "qdvusb/hook_worker.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <map>
#include <string>

#include "common/keyhook.h"

namespace qdvusb {
namespace {

// Each thread's blocked signals, from /proc (the test cannot run code on
// the worker): thread id -> SigBlk.
std::map<pid_t, uint64_t> BlockedSignalsOfThreads() {
  std::map<pid_t, uint64_t> blocked;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return blocked;
  while (const dirent* task = readdir(tasks)) {
    if (task->d_name[0] == '.') continue;
    std::ifstream status(std::string("/proc/self/task/") + task->d_name +
                         "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("SigBlk:", 0) == 0) {
        blocked[atoi(task->d_name)] = strtoull(line.c_str() + 7, nullptr, 16);
      }
    }
  }
  closedir(tasks);
  return blocked;
}

bool Blocks(uint64_t mask, int signal) { return (mask >> (signal - 1)) & 1; }

TEST(HookWorkerTest, TheWorkerBlocksTheProgramsSignalsButNotItsOwnFaults) {
  std::array<uint8_t, KEYHOOK_SHARED_MEMORY_SIZE> shared{};
  platform::Event down =
      platform::Event::Create("", platform::EventReset::kManual, false);
  platform::Event up =
      platform::Event::Create("", platform::EventReset::kManual, false);
  ASSERT_TRUE(down.ok() && up.ok());
  ReceiveQueue queue;
  HookWorker worker(shared.data(), &down, &up, &queue);
  ASSERT_TRUE(worker.Start());

  const std::map<pid_t, uint64_t> threads = BlockedSignalsOfThreads();
  worker.Stop();
  ASSERT_EQ(threads.size(), 2u) << "the test's thread and the worker";
  for (const auto& [thread, mask] : threads) {
    if (thread == gettid()) {
      EXPECT_FALSE(Blocks(mask, SIGTERM))
          << "the starting thread's mask is kept";
      continue;
    }
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGCHLD}) {
      EXPECT_TRUE(Blocks(mask, signal)) << strsignal(signal);
    }
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
      EXPECT_FALSE(Blocks(mask, fault)) << strsignal(fault);
    }
  }
}

}  // namespace
}  // namespace qdvusb
