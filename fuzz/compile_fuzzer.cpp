// Fuzz target of the keytable compiler: the input bytes are a keytable
// source, compiled in process by qdvc32::Compile exactly as the export does.
//
// Any outcome of the compilation is fine except a crash, a sanitizer report
// or a broken promise of the export, which is turned into an abort so the
// fuzzer keeps the input:
//   - the result is 0 or -1 (a source and a listing name are always given);
//   - the listing is exactly "OK\n" when, and only when, the result is 0;
//   - a result of 0 leaves an image with the signature "Zarn" whose length
//     field (bytes 6-7, high byte first) equals its size;
//   - the progress values run from 0 up to 100 and never go back.
//
// The files live in one scratch folder per process, removed at exit.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qdvc32/compiler.h"

namespace {

namespace fs = std::filesystem;

struct Scratch {
  fs::path folder;
  std::string source, output, listing;

  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "qdv-compile-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    folder = pattern;
    source = (folder / "input.qdf").string();
    output = (folder / "input.qdv").string();
    listing = (folder / "input.out").string();
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

Scratch& TheScratch() {
  static Scratch scratch;  // destroyed at exit, which removes the folder
  return scratch;
}

std::vector<int32_t> g_progress;
void QDV_STDCALL RecordProgress(int32_t percent) { g_progress.push_back(percent); }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

[[noreturn]] void Broken(const char* promise, const std::string& detail) {
  std::fprintf(stderr, "compile_fuzzer: %s\n%s\n", promise, detail.c_str());
  std::abort();
}

void CheckProgress(int32_t result) {
  if (g_progress.empty()) return;  // the source was missing or empty
  int32_t last = 0;
  for (int32_t percent : g_progress) {
    if (percent < last || percent > 100) {
      Broken("progress out of order", std::to_string(last) + " then " + std::to_string(percent));
    }
    last = percent;
  }
  if (result == QDVC_OK && last != 100) Broken("progress did not reach 100", "");
}

void CheckImage() {
  const std::string image = ReadAll(TheScratch().output);
  if (image.size() < 8 || image.compare(0, 4, "Zarn") != 0) {
    Broken("image without header", std::to_string(image.size()) + " bytes");
  }
  const size_t length = static_cast<unsigned char>(image[6]) * 256u +
                        static_cast<unsigned char>(image[7]);
  if (length != image.size()) {
    Broken("length field disagrees with the size",
           std::to_string(length) + " != " + std::to_string(image.size()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Scratch& scratch = TheScratch();
  {
    std::ofstream source(scratch.source, std::ios::binary | std::ios::trunc);
    source.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::error_code ignored;
  fs::remove(scratch.output, ignored);  // so a stale image cannot pass for a new one

  g_progress.clear();
  const int32_t result = qdvc32::Compile(scratch.source.c_str(), scratch.output.c_str(),
                                         scratch.listing.c_str(), RecordProgress);
  if (result != QDVC_OK && result != QDVC_FAILED) {
    Broken("unexpected result", std::to_string(result));
  }
  const std::string listing = ReadAll(scratch.listing);
  if ((listing == "OK\n") != (result == QDVC_OK)) {
    Broken("listing and result disagree", std::to_string(result) + ": " + listing);
  }
  CheckProgress(result);
  if (result == QDVC_OK) CheckImage();
  return 0;
}
