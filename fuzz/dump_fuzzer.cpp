// Fuzz target of the keytable reader behind `qdv dump`: the input bytes are
// a binary keytable, decoded by qdv::DumpKeytable.
//
// The reader promises to finish on any bytes without reading outside them
// (the sanitizers watch that) and to hand back whole lines: the text is
// empty or ends in a line end, and every fault it reports has a message.
// A broken promise aborts so the fuzzer keeps the input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "cli/keytable_dump.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const qdv::DumpReport report = qdv::DumpKeytable(data, size);
  if (!report.text.empty() && report.text.back() != '\n') {
    std::fprintf(stderr, "dump_fuzzer: the text ends in the middle of a line\n");
    std::abort();
  }
  for (const std::string& error : report.errors) {
    if (error.empty()) {
      std::fprintf(stderr, "dump_fuzzer: a fault was reported without a message\n");
      std::abort();
    }
  }
  return 0;
}
