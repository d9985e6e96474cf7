// What a device command of qdv learnt while it ran, for the object `--json`
// writes (json_report.h): the commands fill it beside the lines they print,
// each with what it got to, so every field is optional. A command that
// failed before it reached the library leaves `result` empty.
//
// Plain data; the command that runs owns it.
#ifndef QDV_CLI_COMMAND_OUTCOME_H_
#define QDV_CLI_COMMAND_OUTCOME_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/keytable_format.h"

namespace qdv {

// One call into the interface library: its export, its result code and
// the text it left (the result text of a transfer; for get_qdv_header and
// qdv_snd_cmd, which leave none, what their failure means), as UTF-8.
struct LibraryCall {
  std::string function;
  int32_t code = 0;
  std::string text;
};

// What a download, refresh or upload moved.
struct TransferFacts {
  int32_t bytes = 0;  // the keytable's length, signature included
  int32_t end = 0;    // the end address the library reports
  // Whether the library read the keyboard's checksum back and found the
  // one it sent (its text says "... and checksum XXXX verified").
  bool checksum_verified = false;
  // The checksum the library verified, or for an upload the checksum of
  // what was read.
  std::optional<uint16_t> checksum;
};

struct CommandOutcome {
  // The library call the command ended with.
  std::optional<LibraryCall> result;
  // A failure no "qdv: error:" line states (check: no keyboard answered).
  std::string failure;

  // info, and download --if-changed: the keyboard's header record.
  std::optional<HeaderRecord> header;
  // info: the version string, as shown.
  std::optional<std::string> version_string;

  std::optional<TransferFacts> transfer;

  // check: whether a keyboard answered, on which path, to which probe.
  std::optional<bool> answered;
  std::string path;
  std::string probe;

  // download and refresh: whether the keyboard took the keytable (with
  // --dry-run: whether a download would send it); false for a failed one.
  std::optional<bool> changed;
  // download --if-changed: the header the file leaves in the keyboard,
  // and the names of the fields in which the keyboard's differs from it.
  std::optional<HeaderFields> keytable;
  std::vector<std::string> differences;
};

}  // namespace qdv

#endif  // QDV_CLI_COMMAND_OUTCOME_H_
