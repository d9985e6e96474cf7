// The exit statuses of the qdv program, the same for every subcommand.
#ifndef QDV_CLI_EXIT_STATUS_H_
#define QDV_CLI_EXIT_STATUS_H_

namespace qdv {

enum ExitStatus : int {
  kExitOk = 0,      // done, nothing wrong
  kExitErrors = 1,  // the input has errors: compile errors, a faulty keytable
  kExitUsage = 2,   // the command could not run: bad arguments, an unreadable
                    // file, a missing library or export
};

}  // namespace qdv

#endif  // QDV_CLI_EXIT_STATUS_H_
