// The latency from a scan sent to a program's virtual keyboard to the
// barcode callback in that program: pos-events (examples/pos_events) runs as
// a process of its own, against a virtual keyboard with a state file of the
// benchmark's own and no typing delay (so the time the keyboard itself takes
// to type is not in the figures), and prints each event as a line. The time
// runs from the moment the scan is sent until its line arrives here.
//
// Two ways of sending:
//   - the request: `scan` sent through the control socket with the client
//     qdv-vkbd uses (vkbd/control_client.h), one connection, N scans;
//   - the command: the whole `qdv-vkbd scan` program started N times,
//     process start included.
// Both at QDV_TIME_SCALE=0, where every timer of the program is due at
// once, and at 1, where it sleeps in poll() until the keystrokes wake it,
// as a till waits (the customer display's refresh timer runs only while
// the display has something to send). Each line gives the median, the 99th percentile
// and the largest value. The goal: under 5 ms at the 99th percentile.
//
//     pos_latency_bench [N]     (default 1000)
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/running_program.h"
#include "vkbd/control_client.h"
#include "vkbd/control_folder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path BinFolder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

void Report(const char* what, std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  const auto at = [&](double share) {
    const size_t index = static_cast<size_t>(share * (samples.size() - 1) + 0.5);
    return samples[index];
  };
  std::printf("%-62s n=%-5zu median %.3f ms  p99 %.3f ms  max %.3f ms\n", what,
              samples.size(), at(0.5), at(0.99), samples.back());
}

// Waits for the program's line `expected`; false when something else or
// nothing came.
bool Expect(qdv_test::RunningProgram& till, const std::string& expected) {
  const std::optional<std::string> line = till.NextLine();
  if (line == expected) return true;
  std::fprintf(stderr, "pos_latency_bench: expected \"%s\", got \"%s\"\n",
               expected.c_str(), line ? line->c_str() : "(nothing)");
  return false;
}

// One series against a pos-events started at `time_scale`. False when the
// program or an exchange failed.
bool Measure(const fs::path& folder, const char* time_scale, int count) {
  const fs::path runtime = folder / "run";
  const std::vector<std::string> env = {
      "QDV_CONFIG=" + (folder / "qdv.ini").string(),
      std::string("QDV_TIME_SCALE=") + time_scale,
      "XDG_RUNTIME_DIR=" + runtime.string(), "HOME=" + folder.string(),
      "PATH=/usr/bin:/bin"};
  qdv_test::RunningProgram till(BinFolder() / "pos-events", {}, env, folder);
  std::optional<std::string> line;
  while ((line = till.NextLine()) && *line != "ready") {
  }
  if (!line) {
    std::fprintf(stderr, "pos_latency_bench: pos-events did not start: %s\n",
                 till.Errors().c_str());
    return false;
  }
  vkbd::ControlConnection connection;
  std::string why;
  if (!connection.Open(
          vkbd::ControlSocketPath((runtime / "qdv").string(), till.pid()),
          &why)) {
    std::fprintf(stderr, "pos_latency_bench: %s\n", why.c_str());
    return false;
  }

  std::vector<double> requests;
  bool good = true;
  for (int i = -20; i < count && good; ++i) {  // 20 to warm up
    const std::string text = "4006381" + std::to_string(100000 + i);
    vkbd::control::Reply reply;
    const Clock::time_point start = Clock::now();
    good = connection.Exchange({"scan", {text}}, &reply, &why) && reply.ok &&
           Expect(till, "barcode " + text);
    if (good && i >= 0) requests.push_back(Milliseconds(Clock::now() - start));
  }

  std::vector<double> commands;
  const std::string vkbd = (BinFolder() / "qdv-vkbd").string();
  std::vector<std::string> env_text = env;
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  for (int i = 0; i < count && good; ++i) {
    std::string text = "977" + std::to_string(1000000 + i);
    std::string program = vkbd;
    std::string word = "scan";
    char* args[] = {program.data(), word.data(), text.data(), nullptr};
    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    good = posix_spawn(&pid, vkbd.c_str(), nullptr, nullptr, args,
                       envp.data()) == 0 &&
           Expect(till, "barcode " + text);
    if (good) commands.push_back(Milliseconds(Clock::now() - start));
    int exited = 0;
    if (pid > 0) waitpid(pid, &exited, 0);
  }
  till.Stop(SIGTERM);
  if (!good) return false;
  const std::string scale = std::string(" (QDV_TIME_SCALE=") + time_scale + ")";
  Report(("scan request to the callback" + scale).c_str(), requests);
  Report(("`qdv-vkbd scan` started to the callback" + scale).c_str(), commands);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
  char pattern[] = "/tmp/qdv-pos-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr || count <= 0) return 2;
  const fs::path folder = pattern;
  mkdir((folder / "run").c_str(), 0700);
  std::ofstream(folder / "qdv.ini")
      << "[vkbd]\nstate=" << (folder / "vkbd.state").string() << "\n";
  const bool good = Measure(folder, "0", count) && Measure(folder, "1", count);
  fs::remove_all(folder);
  return good ? 0 : 1;
}
