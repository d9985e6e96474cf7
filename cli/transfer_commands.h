// `qdv download`, `qdv refresh` and `qdv upload`: one keytable moved into
// or out of the keyboard through the interface library, as the window
// program's download and upload buttons do it: the library loaded by name,
// the interface text (with " check") in a 260-byte record, a progress bar
// on a terminal, and the library's result text shown afterwards.
//
// Output: on success one line on stdout, "FILE: <result text>"; on failure
// "qdv: error: ..." on stderr with the library's text and code. What came
// of the command also goes into `outcome` when one is given, for --json.
// Exit status: 0 only on success (download and refresh: the end address,
// 302 or more; upload: the keytable length, above 255); 2 when the command
// could not run (a missing file, an unknown interface, no library, an
// upload target that may not be written: another user's link in a sticky
// folder open to all, a FIFO, a device, a folder; refused before the
// transfer, with the reason); 1 for every other failure.
//
// Thread: the caller's, which must be the thread that pumps messages.
#ifndef QDV_CLI_TRANSFER_COMMANDS_H_
#define QDV_CLI_TRANSFER_COMMANDS_H_

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "cli/command_outcome.h"
#include "cli/interface_record.h"

namespace qdv {

struct RefreshOptions {
  uint32_t end = 0;   // refresh the keyboard memory from 4 up to here
  uint8_t fill = 0;   // with this byte where the file has none
};

// What `qdv download` may ask beyond the interface.
struct DownloadOptions {
  // --if-changed: read the keyboard's header first (get_qdv_header) and
  // download only when it differs from the header the file would leave
  // (keytable_match.h). A keyboard that holds the keytable gets nothing
  // sent: one line says so, and the exit status is 0. A header that cannot
  // be read fails the command as a failed download does.
  bool if_changed = false;
  // --dry-run, with if_changed: say whether a download would happen and
  // send nothing after the header read.
  bool dry_run = false;
};

int RunDownload(const std::string& path, const InterfaceChoice& choice,
                const DownloadOptions& options, std::FILE* out, std::FILE* err,
                CommandOutcome* outcome = nullptr);
int RunRefresh(const std::string& path, const RefreshOptions& refresh,
               const InterfaceChoice& choice, std::FILE* out, std::FILE* err,
               CommandOutcome* outcome = nullptr);
// What `qdv upload` may ask beyond the interface.
struct UploadOptions {
  // --settle: each block's settle ends after this many milliseconds
  // (0-500) instead of the written 500 ms.
  std::optional<uint32_t> settle_ms;
};

// Over USB the keyboard is probed first (qdv_set_interface 4 and
// qdv_chk_interface, in the same library load): only the mode probe tells
// the library that the keyboard is in its HID download mode, where a block
// comes back through the USB transport in one read; without it the library
// reads typed 8-byte blocks, each after the settle (495 s for 8 KB instead
// of 18 s). A failed probe leaves the upload to fail or succeed on its own.
int RunUpload(const std::string& path, const InterfaceChoice& choice,
              const UploadOptions& options, std::FILE* out, std::FILE* err,
              CommandOutcome* outcome = nullptr);

}  // namespace qdv

#endif  // QDV_CLI_TRANSFER_COMMANDS_H_
