// Child processes for the command channel's end-to-end tests: the
// qdv-vkbd server on a pseudo-terminal, and this test program run again
// from a folder of copied libraries.
#ifndef QDV_TESTS_QDVI32_CHANNEL_PROCESS_H_
#define QDV_TESTS_QDVI32_CHANNEL_PROCESS_H_

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace qdv_test {

// A child process whose stdout and stderr come back on a pipe.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
    if (out_ >= 0) close(out_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts `args[0]` with `args`; `extra_env` ("NAME=value") is added to
  // this process's environment, and variables named in `drop_env` are left
  // out. False when it could not be started.
  bool Start(const std::vector<std::string>& args,
             const std::vector<std::string>& extra_env = {},
             const std::vector<std::string>& drop_env = {}) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);

    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> env_copies;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry = *e;
      bool dropped = false;
      for (const std::string& name : drop_env) {
        dropped = dropped || entry.rfind(name + "=", 0) == 0;
      }
      if (!dropped) env_copies.push_back(entry);
    }
    for (const std::string& e : extra_env) env_copies.push_back(e);
    std::vector<char*> envp;
    for (std::string& e : env_copies) envp.push_back(e.data());
    envp.push_back(nullptr);

    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(),
                    envp.data()) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_ = fds[0];
    return pid_ > 0;
  }

  // Reads output up to the end (or the first line feed when `one_line`).
  // Only a broken child makes it wait the `quiet_ms` for a byte.
  std::string Read(bool one_line, int quiet_ms = 60000) {
    std::string text;
    while (!one_line || text.find('\n') == std::string::npos) {
      pollfd p = {out_, POLLIN, 0};
      if (poll(&p, 1, quiet_ms) != 1) break;
      char buffer[512];
      ssize_t n = read(out_, buffer, one_line ? 1 : sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<size_t>(n));
    }
    return text;
  }

  void Signal(int signal) {
    if (pid_ > 0) kill(pid_, signal);
  }

  // The exit status, or 128 + the signal that ended it; -1 if none runs.
  int Wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    pid_t waited = waitpid(pid_, &status, 0);
    pid_ = -1;
    if (waited <= 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

}  // namespace qdv_test

#endif  // QDV_TESTS_QDVI32_CHANNEL_PROCESS_H_
