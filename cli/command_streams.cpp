#include "cli/command_streams.h"

#include <stdio.h>

namespace qdv {
namespace {

ssize_t Drop(void*, const char*, size_t size) { return static_cast<ssize_t>(size); }

}  // namespace

CommandStreams::CommandStreams(bool json) : json_(json) {
  if (!json_) return;
  cookie_io_functions_t functions{};
  functions.write = &Drop;
  std::FILE* sink = fopencookie(nullptr, "w", functions);
  // Without it the lines would mix with the object on stdout: stderr, then.
  out_ = sink != nullptr ? sink : stderr;
}

CommandStreams::~CommandStreams() {
  if (out_ != stdout && out_ != stderr) std::fclose(out_);
}

void CommandStreams::WriteObject(const std::string& object) const {
  std::fputs(object.c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace qdv
