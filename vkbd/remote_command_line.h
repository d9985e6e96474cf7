// The command line of the `qdv-vkbd` commands that drive a running
// program's virtual keyboard (remote_commands.h): list, swipe, scan,
// keylock, function-card, type, display and log, each with --pid.
//
// Registered on the program's CLI11 application before it parses; after
// parsing, Parsed tells whether one of these was given and Run runs it.
#ifndef QDV_VKBD_REMOTE_COMMAND_LINE_H_
#define QDV_VKBD_REMOTE_COMMAND_LINE_H_

#include <stdio.h>

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace vkbd {

class RemoteCommandLine {
 public:
  explicit RemoteCommandLine(CLI::App& app);

  bool Parsed() const;
  // The exit status of the command given.
  int Run(FILE* out) const;

 private:
  CLI::App* Add(CLI::App& app, const char* name, const char* description);

  std::vector<CLI::App*> commands_;
  std::vector<CLI::Option*> pid_options_;
  int pid_ = 0;
  std::string track1_, track2_, track3_;
  std::string text_;
  unsigned position_ = 0;
  bool clear_ = false;
};

}  // namespace vkbd

#endif  // QDV_VKBD_REMOTE_COMMAND_LINE_H_
