// Whole `qdv compile` processes, as a user meets them: start-up, the
// compiler library loaded by name, the source read, the keytable written.
//
//   - Peak memory (the kernel's ru_maxrss of the finished child) of a
//     compile of every example keytable and of a two-line source with one
//     error (its listing read back for the messages). The goal: under 8 MB
//     each.
//   - `qdv compile examples/lang_gr.qdf` beside `loadkeys -b -q de-latin1`
//     (Debian's kbd, with the keymaps of console-data), run in turn, pair by
//     pair: the median of the per-pair ratios of wall time and of CPU time.
//     The goal: at most 0.33. Without loadkeys the pairs are skipped, and
//     the line says what to install.
//
//     process_bench [PAIRS]     (default 41)
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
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

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Finished {
  int status = -1;
  double wall_ms = 0;
  double cpu_ms = 0;
  long peak_kb = 0;
};

// Runs `argv` with stdout and stderr on /dev/null; nullopt when it could
// not start.
std::optional<Finished> Run(const std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  for (const std::string& a : argv) pointers.push_back(const_cast<char*>(a.c_str()));
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) return std::nullopt;
  Finished f;
  f.wall_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  f.cpu_ms = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
             (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  f.peak_kb = usage.ru_maxrss;
  f.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (f.status == 127) return std::nullopt;
  return f;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

void PeakMemory(const fs::path& qdv, const fs::path& scratch) {
  std::vector<fs::path> sources;
  for (const auto& entry : fs::directory_iterator(QDV_EXAMPLES_DIR)) {
    if (entry.path().extension() == ".qdf") sources.push_back(entry.path());
  }
  std::sort(sources.begin(), sources.end());
  const fs::path faulty = scratch / "faulty.qdf";
  std::ofstream(faulty) << "TYPE VB22\nA01: \"{RETRUN}\"\n";
  sources.push_back(faulty);
  long largest = 0;
  for (const fs::path& source : sources) {
    const std::optional<Finished> f =
        Run({qdv.string(), "compile", source.string(), "-o", (scratch / "out.qdv").string()});
    if (!f) {
      std::printf("compile %-22s could not run\n", source.filename().c_str());
      continue;
    }
    largest = std::max(largest, f->peak_kb);
    std::printf("compile %-22s exit %d  peak %6.2f MB\n", source.filename().c_str(), f->status,
                f->peak_kb / 1024.0);
  }
  std::printf("largest peak of a compile: %.2f MB (goal: under 8 MB)\n\n", largest / 1024.0);
}

void AgainstLoadkeys(const fs::path& qdv, const fs::path& scratch, int pairs) {
  const std::vector<std::string> compile = {qdv.string(), "compile",
                                            QDV_EXAMPLES_DIR "/lang_gr.qdf", "-o",
                                            (scratch / "lang_gr.qdv").string()};
  const std::vector<std::string> loadkeys = {"loadkeys", "-b", "-q", "de-latin1"};
  const std::optional<Finished> probe = Run(loadkeys);
  if (!probe || probe->status != 0) {
    std::printf("qdv compile against loadkeys: skipped, loadkeys -b -q de-latin1 does not run "
                "(install the Debian packages kbd and console-data)\n");
    return;
  }
  Run(compile);  // one of each unmeasured, so both start from warm caches
  std::vector<double> wall, cpu, qdv_wall, loadkeys_wall;
  for (int i = 0; i < pairs; ++i) {
    const std::optional<Finished> a = Run(compile);
    const std::optional<Finished> b = Run(loadkeys);
    if (!a || !b || a->status != 0 || b->status != 0) {
      std::printf("qdv compile against loadkeys: a run failed\n");
      return;
    }
    wall.push_back(a->wall_ms / b->wall_ms);
    if (b->cpu_ms > 0) cpu.push_back(a->cpu_ms / b->cpu_ms);
    qdv_wall.push_back(a->wall_ms);
    loadkeys_wall.push_back(b->wall_ms);
  }
  std::printf("qdv compile lang_gr.qdf: median %.2f ms wall; loadkeys -b -q de-latin1: %.2f ms\n",
              Median(qdv_wall), Median(loadkeys_wall));
  std::printf("qdv compile / loadkeys, median of %d pairs: wall %.3f, cpu %.3f (goal: at most "
              "0.33)\n",
              pairs, Median(wall), Median(cpu));
}

}  // namespace

int main(int argc, char** argv) {
  const int pairs = argc > 1 ? std::max(1, atoi(argv[1])) : 41;
  const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
  std::string pattern = (fs::temp_directory_path() / "qdv-process-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path scratch = pattern;
  PeakMemory(bin / "qdv", scratch);
  AgainstLoadkeys(bin / "qdv", scratch, pairs);
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
  return 0;
}
