// The reader thread's signal mask, seen from the thread itself: a signal
// sent to the process must find one of the program's threads, never the
// library's reader (a program that blocks SIGTERM for its signalfd only
// after opening the library would be killed there).
#include "platform/native/reader_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace platform {
namespace {

TEST(ReaderThreadTest, TheThreadBlocksTheProgramsSignalsButNotItsOwnFaults) {
  sigset_t program_before;
  pthread_sigmask(SIG_SETMASK, nullptr, &program_before);
  ASSERT_FALSE(sigismember(&program_before, SIGTERM)) << "the test's own mask";

  int line[2];
  ASSERT_EQ(0, pipe(line));
  sigset_t seen;
  sigemptyset(&seen);
  std::atomic<bool> called{false};
  ReaderThread reader;
  std::string error;
  ASSERT_TRUE(reader.Start(
      {line[0]},
      [&](size_t) {
        pthread_sigmask(SIG_SETMASK, nullptr, &seen);
        called = true;
        return false;
      },
      &error))
      << error;
  ASSERT_EQ(1, write(line[1], "x", 1));
  const auto give_up =
      std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!called && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  reader.Stop();
  close(line[0]);
  close(line[1]);
  ASSERT_TRUE(called);

  for (int signal :
       {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGCHLD, SIGALRM}) {
    EXPECT_TRUE(sigismember(&seen, signal)) << strsignal(signal);
  }
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
    EXPECT_FALSE(sigismember(&seen, fault)) << strsignal(fault);
  }
  sigset_t program_after;
  pthread_sigmask(SIG_SETMASK, nullptr, &program_after);
  EXPECT_FALSE(sigismember(&program_after, SIGTERM))
      << "the starting thread's mask is given back";
}

}  // namespace
}  // namespace platform
