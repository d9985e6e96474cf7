// Running a program of the tool set as a process, for the end-to-end tests
// of the command-line programs: stdin from /dev/null and stdout and stderr
// collected, or the whole session on a pseudo-terminal (as a user at a
// terminal sees it).
#ifndef QDV_TESTS_PROGRAM_RUN_H_
#define QDV_TESTS_PROGRAM_RUN_H_

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace qdv_test {

struct RunResult {
  int status = -1;  // exit status; -1 when the program did not exit normally
  std::string out;
  std::string err;
};

namespace program_run_detail {

inline std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& t : texts) pointers.push_back(t.data());
  pointers.push_back(nullptr);
  return pointers;
}

inline std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline int ExitStatusOf(pid_t pid) {
  int wait_status = 0;
  if (pid > 0 && waitpid(pid, &wait_status, 0) == pid &&
      WIFEXITED(wait_status)) {
    return WEXITSTATUS(wait_status);
  }
  return -1;
}

// The exit status of `pid`, or kHung when it has not ended within `bound`:
// it is killed then, so a program that blocks fails its test clearly
// instead of hanging the suite.
inline constexpr int kHung = -2;
inline int ExitStatusWithin(pid_t pid, std::chrono::seconds bound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  int wait_status = 0;
  while (true) {
    const pid_t ended = waitpid(pid, &wait_status, WNOHANG);
    if (ended == pid) break;
    if (ended < 0) return -1;
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &wait_status, 0);
      return kHung;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
}

}  // namespace program_run_detail

// RunResult::status of a program killed because it did not end in time.
using program_run_detail::ExitStatusWithin;
using program_run_detail::kHung;

// Whether `part` stands anywhere in a program's output `text`.
inline bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Runs `program` with `args` and exactly the environment `env` in `folder`;
// stdout and stderr pass through files of that folder, removed afterwards.
// With a `bound`, a program that has not ended by then is killed and its
// status is kHung.
inline RunResult RunProgram(const std::filesystem::path& program,
                            const std::vector<std::string>& args,
                            std::vector<std::string> env,
                            const std::filesystem::path& folder,
                            std::chrono::seconds bound = std::chrono::seconds(0)) {
  using program_run_detail::Pointers;
  const std::filesystem::path out = folder / "stdout.txt";
  const std::filesystem::path err = folder / "stderr.txt";
  std::vector<std::string> argv_text = {program.string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv = Pointers(argv_text);
  std::vector<char*> envp = Pointers(env);
  const pid_t pid = fork();
  if (pid == 0) {
    const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null_fd = open("/dev/null", O_RDONLY);
    if (out_fd < 0 || err_fd < 0 || null_fd < 0 ||
        chdir(folder.c_str()) != 0) {
      _exit(127);
    }
    dup2(null_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  RunResult result;
  result.status = bound.count() > 0
                      ? ExitStatusWithin(pid, bound)
                      : program_run_detail::ExitStatusOf(pid);
  result.out = program_run_detail::Slurp(out);
  result.err = program_run_detail::Slurp(err);
  std::error_code ignored;
  std::filesystem::remove(out, ignored);
  std::filesystem::remove(err, ignored);
  return result;
}

// Runs `program` on a pseudo-terminal; returns what it showed there and its
// exit status in *status.
inline std::string RunOnTerminal(const std::filesystem::path& program,
                                 const std::vector<std::string>& args,
                                 std::vector<std::string> env,
                                 const std::filesystem::path& folder,
                                 int* status) {
  using program_run_detail::Pointers;
  std::vector<std::string> argv_text = {program.string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv = Pointers(argv_text);
  std::vector<char*> envp = Pointers(env);
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(127);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  std::string shown;
  if (pid < 0) {
    *status = -1;
    return shown;
  }
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      shown.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;  // EIO: the program has closed the terminal
    }
  }
  close(master);
  *status = program_run_detail::ExitStatusOf(pid);
  return shown;
}

// The 16-bit sum of bytes 4 to the end of a keytable, as the keyboard
// computes it.
inline unsigned KeytableChecksum(const std::string& image) {
  unsigned sum = 0;
  for (size_t i = 4; i < image.size(); ++i) {
    sum += static_cast<unsigned char>(image[i]);
  }
  return sum & 0xFFFF;
}

}  // namespace qdv_test

#endif  // QDV_TESTS_PROGRAM_RUN_H_
