// The one JSON object `qdv ... --json` writes on stdout instead of its
// lines, for a program or a configuration tool to read (the README lists
// every field). Written on one line, ended by a line break, in UTF-8: a
// byte of a file name that is no UTF-8 becomes U+FFFD.
//
// Every object says which command ran and how it ended ("command", "ok",
// "exit_status", the same status the program exits with), and carries the
// messages the command wrote to stderr: "error" (the text of its
// "qdv: error:" lines and of the "qdv:" lines that follow them, or the
// failure no such line states; null on success) and "warnings".
//
// Pure functions: the command has run, these only write down what came of it.
#ifndef QDV_CLI_JSON_REPORT_H_
#define QDV_CLI_JSON_REPORT_H_

#include <string>
#include <string_view>
#include <vector>

#include "cli/command_outcome.h"
#include "cli/doctor_command.h"
#include "cli/interface_record.h"

namespace qdv {

// How a command ended.
struct RunEnd {
  std::string command;      // "info", "download", ...
  int exit_status = 0;
  std::string diagnostics;  // what it wrote to stderr (stderr_copy.h)
};

// What a device command was asked.
struct DeviceRequest {
  InterfaceChoice choice;
  std::string file;       // empty for info and check
  bool if_changed = false;
  bool dry_run = false;
};

// info, check, download, refresh and upload.
std::string DeviceCommandJson(const RunEnd& end, const DeviceRequest& request,
                              const CommandOutcome& outcome);

// doctor: one entry per finding.
std::string DoctorJson(const RunEnd& end, const std::vector<DoctorEntry>& entries);

// A command line qdv could not take: `command` is empty when none was
// recognised, `message` says why.
std::string UsageErrorJson(std::string_view command, int exit_status,
                           std::string_view message);

}  // namespace qdv

#endif  // QDV_CLI_JSON_REPORT_H_
