// Running part of a test as the user nobody, for the refusals root never
// meets (root may open any file). A forked child drops to nobody, with no
// supplementary groups, before it does what is refused.
//
// nobody must reach what the child runs: a build under a folder only root
// may enter (/root, mode 0700) is out of its reach, and a test then skips
// with NobodyCannotReach's reason rather than fail for its surroundings.
#ifndef QDV_TESTS_AS_NOBODY_H_
#define QDV_TESTS_AS_NOBODY_H_

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/program_run.h"

namespace qdv_test {

inline constexpr uid_t kNobody = 65534;

// In a forked child: becomes nobody when it runs as root (an unprivileged
// tester is refused as it is). False when the switch fails.
inline bool BecomeNobody() {
  if (geteuid() != 0) return true;
  return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 &&
         setuid(kNobody) == 0;
}

// Why nobody cannot read `path` (every folder on its way searched), or
// nothing when it can.
inline std::optional<std::string> NobodyCannotReach(
    const std::filesystem::path& path) {
  const pid_t child = fork();
  if (child == 0) {
    _exit(BecomeNobody() && access(path.c_str(), R_OK) == 0 ? 0 : 1);
  }
  if (program_run_detail::ExitStatusOf(child) == 0) return std::nullopt;
  return "the user nobody cannot reach " + path.string() +
         " (a build in a folder only its owner may enter, such as /root), so "
         "the refusal it would meet cannot be shown here";
}

// Runs `program` with `args` and exactly `env` as nobody, in "/", stdin
// from /dev/null, stdout and stderr together in `out`.
inline RunResult RunAsNobody(const std::filesystem::path& program,
                             const std::vector<std::string>& args,
                             std::vector<std::string> env) {
  using program_run_detail::Pointers;
  std::vector<std::string> argv_text = {program.string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv = Pointers(argv_text);
  std::vector<char*> envp = Pointers(env);
  RunResult result;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return result;
  const pid_t child = fork();
  if (child == 0) {
    const int null_fd = open("/dev/null", O_RDONLY);
    if (!BecomeNobody() || null_fd < 0 || chdir("/") != 0) _exit(126);
    dup2(null_fd, 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(out[1]);
  char buffer[1024];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) result.out.append(buffer, n);
  close(out[0]);
  result.status = program_run_detail::ExitStatusOf(child);
  return result;
}

}  // namespace qdv_test

#endif  // QDV_TESTS_AS_NOBODY_H_
