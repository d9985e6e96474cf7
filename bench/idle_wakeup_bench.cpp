// How often a program that waits for nothing wakes up: the voluntary
// context switches of all its threads (/proc/PID/task/*/status) over a few
// seconds of idling, at QDV_TIME_SCALE=1, against a virtual keyboard with a
// state file of the benchmark's own.
//
//   - pos-events (examples/pos_events) with its customer display open and
//     its greeting sent: the goal is at most once a second;
//   - qdv-vkbd serve --pty, a serial keyboard nobody talks to: zero;
//   - kdl on Qt's offscreen platform, its main window shown: zero, once
//     nobody has touched it for the caret's blink time-out (10 s: the
//     focused field's caret blinks while the technician works, and stands
//     still after, kdl/caret_blink.h).
//
// Each program first gets a second to start and settle (kdl 11 s); then the
// count runs for the span given (default 5 s).
//
//     idle_wakeup_bench [SECONDS]
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/running_program.h"

namespace {

namespace fs = std::filesystem;

fs::path BinFolder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// The voluntary context switches of every thread of `pid` so far.
long VoluntarySwitches(pid_t pid) {
  long total = 0;
  std::error_code error;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
        total += std::atol(line.c_str() + line.find(':') + 1);
      }
    }
  }
  return total;
}

void Measure(const char* what, const fs::path& program, const std::vector<std::string>& args,
             const std::vector<std::string>& env, const fs::path& folder, const char* ready_line,
             int settle_seconds, int seconds, const char* goal) {
  if (!fs::exists(program)) {
    std::printf("%-44s not built\n", what);
    return;
  }
  qdv_test::RunningProgram running(program, args, env, folder);
  if (ready_line != nullptr) {
    // Lines before the one that says the program waits.
    for (int i = 0; i < 5; ++i) {
      const std::optional<std::string> line = running.NextLine();
      if (!line) break;
      if (line->rfind(ready_line, 0) == 0) break;
    }
  }
  std::this_thread::sleep_for(std::chrono::seconds(settle_seconds));
  const long before = VoluntarySwitches(running.pid());
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const long after = VoluntarySwitches(running.pid());
  std::printf("%-44s %6.1f wake-ups a second (goal: %s)\n", what,
              static_cast<double>(after - before) / seconds, goal);
  running.Stop(SIGTERM);
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
  std::string pattern = (fs::temp_directory_path() / "qdv-idle-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path folder = pattern;
  std::ofstream(folder / "qdv.ini") << "[hardware]\nbackend=virtual\n[vkbd]\nstate="
                                    << (folder / "vkbd.state").string() << "\n";
  const fs::path runtime = folder / "run";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  const std::vector<std::string> env = {
      "QDV_CONFIG=" + (folder / "qdv.ini").string(), "QDV_TIME_SCALE=1",
      "XDG_RUNTIME_DIR=" + runtime.string(), "HOME=" + folder.string(), "PATH=/usr/bin:/bin",
      "QT_QPA_PLATFORM=offscreen"};
  const fs::path bin = BinFolder();
  Measure("pos-events, customer display open", bin / "pos-events", {"--language", "US"}, env,
          folder, "ready", 1, seconds, "at most 1");
  Measure("qdv-vkbd serve --pty", bin / "qdv-vkbd", {"serve", "--pty"}, env, folder, "/dev/",
          1, seconds, "0");
  Measure("kdl, main window shown", bin / "kdl", {}, env, folder, nullptr, 11, seconds, "0");
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return 0;
}
