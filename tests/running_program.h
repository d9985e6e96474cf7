// A program of the tool set running in the background during an end-to-end
// test: its stdout read line by line through a pipe, its stderr kept in a
// file of the test's folder, ended by a signal. Waits are bounded by a
// generous limit that only a failing test reaches.
#ifndef QDV_TESTS_RUNNING_PROGRAM_H_
#define QDV_TESTS_RUNNING_PROGRAM_H_

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace qdv_test {

class RunningProgram {
 public:
  static constexpr std::chrono::milliseconds kPatience{60000};

  // Starts `program` with `args` and exactly the environment `env` in
  // `folder`; stdin is /dev/null.
  RunningProgram(const std::filesystem::path& program,
                 const std::vector<std::string>& args,
                 const std::vector<std::string>& env,
                 const std::filesystem::path& folder)
      : errors_(folder / ("stderr-" + program.filename().string() + "-" +
                          std::to_string(++count_) + ".txt")) {
    std::vector<std::string> argv_text = {program.string()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<std::string> env_text = env;
    std::vector<char*> argv = Pointers(argv_text);
    std::vector<char*> envp = Pointers(env_text);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      const int err_fd = open(errors_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int null_fd = open("/dev/null", O_RDONLY);
      if (err_fd < 0 || null_fd < 0 || chdir(folder.c_str()) != 0) _exit(127);
      dup2(null_fd, 0);
      dup2(out[1], 1);
      dup2(err_fd, 2);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    close(out[1]);
    stdout_ = out[0];
  }

  ~RunningProgram() {
    if (pid_ > 0 && !ended_) Stop(SIGKILL);
    if (stdout_ >= 0) close(stdout_);
  }

  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  pid_t pid() const { return pid_; }

  // The next line it printed, without its "\n"; nothing when it ended or
  // printed no whole line within `limit`.
  std::optional<std::string> NextLine(
      std::chrono::milliseconds limit = kPatience) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (true) {
      const size_t newline = buffered_.find('\n');
      if (newline != std::string::npos) {
        std::string line = buffered_.substr(0, newline);
        buffered_.erase(0, newline + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0 || stdout_ < 0) return std::nullopt;
      pollfd wait = {stdout_, POLLIN, 0};
      const int ready = poll(&wait, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return std::nullopt;
      char buffer[4096];
      const ssize_t n = read(stdout_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::nullopt;
      buffered_.append(buffer, static_cast<size_t>(n));
    }
  }

  // Sends `signal` and waits for the end: the exit status, or -1 when it
  // ended by a signal.
  int Stop(int signal = SIGTERM) {
    if (pid_ <= 0 || ended_) return -1;
    kill(pid_, signal);
    int status = 0;
    ended_ = true;
    if (waitpid(pid_, &status, 0) != pid_ || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

  // What it wrote to stderr so far.
  std::string Errors() const {
    std::ifstream in(errors_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  static std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& t : texts) pointers.push_back(t.data());
    pointers.push_back(nullptr);
    return pointers;
  }

  static inline int count_ = 0;
  std::filesystem::path errors_;
  pid_t pid_ = -1;
  int stdout_ = -1;
  bool ended_ = false;
  std::string buffered_;
};

}  // namespace qdv_test

#endif  // QDV_TESTS_RUNNING_PROGRAM_H_
