// Whole compilations in process (qdvc32::Compile, the body of the export):
// the large example keytable, which must stay well below 5 ms, and
// generated sources of 10,000 to 1,000,000 lines, whose cost must grow
// linearly with their length (the best-fitting complexity is printed as
// BigO, with its RMS error): 1,000,000 lines at most 10.5 times 100,000.
// The generated lines are alike in length at every size
// (bench/synthetic_source.h), so what is measured is the cost of a line,
// not the length of a later one. Each size runs at least 1.5 s, so the
// largest is timed over a few compilations, not one.
//
// The files go to a scratch folder of the run, removed at its end; a
// generated source is written once per size and run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "bench/synthetic_source.h"
#include "qdvc32/compiler.h"

namespace {

namespace fs = std::filesystem;

class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "qdv-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    folder_ = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  std::string operator/(const std::string& name) const { return (folder_ / name).string(); }

  // The generated source of `lines` lines, written on first use.
  const std::string& Source(int lines) {
    auto found = sources_.find(lines);
    if (found != sources_.end()) return found->second;
    const std::string path = *this / ("generated_" + std::to_string(lines) + ".qdf");
    std::ofstream(path, std::ios::binary) << bench::SyntheticSource(lines);
    return sources_[lines] = path;
  }

 private:
  fs::path folder_;
  std::map<int, std::string> sources_;
};

Scratch& TheScratch() {
  static Scratch scratch;
  return scratch;
}

void BM_CompileLargeExample(benchmark::State& state) {
  const std::string source = QDV_EXAMPLES_DIR "/large_vg37.qdf";
  const std::string output = TheScratch() / "large_vg37.qdv";
  const std::string listing = TheScratch() / "large_vg37.out";
  for (auto _ : state) {
    if (qdvc32::Compile(source.c_str(), output.c_str(), listing.c_str(), nullptr) != QDVC_OK) {
      state.SkipWithError("large_vg37.qdf did not compile; see the listing");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(source)));
}
BENCHMARK(BM_CompileLargeExample)->Unit(benchmark::kMillisecond);

void BM_CompileGeneratedSource(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  const std::string& source = TheScratch().Source(lines);
  const std::string output = TheScratch() / "generated.qdv";
  const std::string listing = TheScratch() / "generated.out";
  for (auto _ : state) {
    // Refused for its size (and for the faulty lines) after the full
    // compilation: the result is -1 by design.
    benchmark::DoNotOptimize(
        qdvc32::Compile(source.c_str(), output.c_str(), listing.c_str(), nullptr));
  }
  state.SetComplexityN(lines);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(source)));
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CompileGeneratedSource)
    ->RangeMultiplier(10)
    ->Range(10'000, 1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.5)
    ->Complexity();  // fitted, not assumed: the BigO line must come out as N

}  // namespace
