// Where a command of qdv writes: stdout and stderr, or, with --json, its
// lines into nothing (its JSON object takes stdout's place) and its
// messages to stderr and into a copy for the object (stderr_copy.h).
//
// One thread; the streams live as long as the object.
#ifndef QDV_CLI_COMMAND_STREAMS_H_
#define QDV_CLI_COMMAND_STREAMS_H_

#include <cstdio>
#include <string>

#include "cli/stderr_copy.h"

namespace qdv {

class CommandStreams {
 public:
  explicit CommandStreams(bool json);
  ~CommandStreams();
  CommandStreams(const CommandStreams&) = delete;
  CommandStreams& operator=(const CommandStreams&) = delete;

  bool json() const { return json_; }
  std::FILE* out() const { return out_; }
  std::FILE* err() const { return json_ ? copy_.stream() : stderr; }

  // What the command wrote to stderr (with --json; empty without).
  std::string diagnostics() const { return json_ ? copy_.text() : std::string(); }

  // Writes the JSON object on stdout.
  void WriteObject(const std::string& object) const;

 private:
  bool json_;
  StderrCopy copy_;
  std::FILE* out_ = stdout;  // with --json a stream that drops what it gets
};

}  // namespace qdv

#endif  // QDV_CLI_COMMAND_STREAMS_H_
