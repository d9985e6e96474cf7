#include "cli/transfer_commands.h"

#include <stdlib.h>

#include <cctype>
#include <charconv>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cli/exit_status.h"
#include "common/keytable_format.h"
#include "cli/interface_library.h"
#include "cli/keytable_match.h"
#include "cli/library_result.h"
#include "cli/progress_bar.h"
#include "platform/bounded_file.h"
#include "platform/settings.h"
#include "platform/write_target.h"

namespace qdv {
namespace {

// The least a successful download or refresh returns: the shortest valid
// keytable file.
constexpr int32_t kLeastKeytable = static_cast<int32_t>(qdv::kMinKeytableSize);
// Far beyond the largest keytable; only bounds the check that the file can
// be read.
constexpr size_t kMaxKeytableFile = 1u << 20;

// An outcome for the commands to fill when the caller wants none.
CommandOutcome* OrScratch(CommandOutcome* outcome, CommandOutcome* scratch) {
  return outcome != nullptr ? outcome : scratch;
}

// The keytable to send must be a readable file; the library would say "qdv
// file not found" as well, but the command line names the real cause. Its
// bytes come back in `content`.
bool ReadKeytable(const std::string& path, std::string* content, std::FILE* err) {
  std::string error;
  const platform::FileRead read =
      platform::ReadBoundedFile(path, kMaxKeytableFile, content, &error);
  if (read == platform::FileRead::kMissing || read == platform::FileRead::kUnreadable) {
    ReportFailure(err, error);
    return false;
  }
  return true;
}

std::span<const uint8_t> Bytes(const std::string& content) {
  return {reinterpret_cast<const uint8_t*>(content.data()), content.size()};
}

// The checksum in the library's " %d bytes sent and checksum %02X%02X
// verified"; none when the text says the checksum was not read back.
std::optional<uint16_t> VerifiedChecksum(std::string_view text) {
  constexpr std::string_view kBefore = " and checksum ";
  constexpr std::string_view kAfter = " verified";
  const size_t at = text.find(kBefore);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view digits = text.substr(at + kBefore.size(), 4);
  if (digits.size() != 4 || text.substr(at + kBefore.size() + 4) != kAfter) return std::nullopt;
  uint16_t value = 0;
  const std::from_chars_result read =
      std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  if (read.ec != std::errc() || read.ptr != digits.data() + digits.size()) return std::nullopt;
  return value;
}

int Report(const char* what, const std::string& path, int32_t result, int32_t least_success,
           const InterfaceRecord& record, std::FILE* out, std::FILE* err) {
  const std::string message = ResultMessage(record.text());
  if (result >= least_success) {
    std::fprintf(out, "%s: %s\n", path.c_str(), message.c_str());
    return kExitOk;
  }
  ReportFailure(err, std::string(what) + " of " + path + " failed: " + message + " " + CodeText(result),
                result);
  return FailureExitStatus(result);
}

// Download and refresh share one call: a download is a refresh with end 0.
int Transfer(const InterfaceLibrary& library, const std::string& path, size_t file_size,
             const std::optional<RefreshOptions>& refresh, const InterfaceChoice& choice,
             std::FILE* out, std::FILE* err, CommandOutcome* outcome) {
  InterfaceRecord record(choice);
  const char* what = refresh ? "refresh" : "download";
  int32_t result;
  {
    ProgressBar bar(err, std::string(refresh ? "refreshing " : "downloading ") + path);
    result = refresh ? library.qdv_refresh(path.c_str(), record.data(),
                                            static_cast<int32_t>(refresh->end),
                                            refresh->fill, bar.callback())
                     : library.qdv_download(path.c_str(), record.data(), bar.callback());
  }
  const std::string text = ResultText(record.text());
  outcome->result = LibraryCall{refresh ? "qdv_refresh" : "qdv_download", result, text};
  // A download that failed may have written part of the keytable, but the
  // keyboard does not hold it: its checksum was not updated, so the next
  // comparison sends it again.
  outcome->changed = result >= kLeastKeytable;
  if (result >= kLeastKeytable) {
    const std::optional<uint16_t> verified = VerifiedChecksum(text);
    outcome->transfer = TransferFacts{static_cast<int32_t>(file_size), result,
                                      verified.has_value(), verified};
  }
  return Report(what, path, result, kLeastKeytable, record, out, err);
}

// The header could not be read. An interface that did not open fails the
// download alike; a keyboard that did not answer the read may still take a
// download, which says in the library's words why not if it does not.
std::optional<int> UnreadHeader(const std::string& path, int32_t result,
                                const InterfaceRecord& record, const DownloadOptions& options,
                                std::FILE* err) {
  const std::string why = result > 0 && ResultText(record.text()).empty()
                              ? "no keyboard answered " + CodeText(result)
                              : CallFailure(result, record.text());
  if (result < 0 || options.dry_run) {
    ReportFailure(err, "the keyboard's header could not be read, so whether " + path +
                           " is to be downloaded cannot be told: " + why,
                  result);
    return FailureExitStatus(result);
  }
  std::fprintf(err, "qdv: warning: the keyboard's header could not be read (%s): downloading %s\n",
               why.c_str(), path.c_str());
  return std::nullopt;
}

// --if-changed: the keyboard's header against the one the file would leave.
// Returns the exit status when the command ends here, nothing when the
// download is to run.
std::optional<int> CompareWithKeyboard(const InterfaceLibrary& library, const std::string& path,
                                       const std::string& content, const InterfaceChoice& choice,
                                       const DownloadOptions& options, std::FILE* out,
                                       std::FILE* err, CommandOutcome* outcome) {
  std::string why;
  const std::optional<HeaderFields> expected = HeaderAfterDownload(Bytes(content), &why);
  if (!IsSentByADownload(Bytes(content))) {
    if (!options.dry_run) return std::nullopt;  // the library says what is wrong with it
    ReportFailure(err, "a download of " + path + " would fail: " + why);
    return kExitErrors;
  }
  if (!expected) {
    // Nothing to compare with: the keytable is sent.
    outcome->changed = options.dry_run;
    std::fprintf(err, "qdv: warning: %s: %s\n", path.c_str(), why.c_str());
    if (!options.dry_run) return std::nullopt;
    std::fprintf(out, "%s: a download would send it\n", path.c_str());
    return kExitOk;
  }
  outcome->keytable = *expected;
  HeaderRecord header{};
  InterfaceRecord record(choice);
  const int32_t result = library.get_qdv_header(header.data(), record.data());
  outcome->result = LibraryCall{"get_qdv_header", result, CallResultText(result, record.text())};
  if (result != 0) return UnreadHeader(path, result, record, options, err);
  outcome->header = header;
  const HeaderFields keyboard = DecodeHeaderRecord(header);
  outcome->differences = HeaderDifferences(keyboard, *expected);
  const bool changed = !outcome->differences.empty();
  outcome->changed = changed;
  if (!changed) {
    std::fprintf(out, "%s: the keytable is already in the keyboard (%s): nothing sent\n",
                 path.c_str(), ComparedFieldsText(*expected).c_str());
    return kExitOk;
  }
  std::fprintf(out, "%s: the keyboard holds another keytable (%s; the file: %s)%s\n",
               path.c_str(), ComparedFieldsText(keyboard).c_str(),
               ComparedFieldsText(*expected).c_str(),
               options.dry_run ? ": a download would send it" : "");
  if (options.dry_run) return kExitOk;
  std::fflush(out);
  return std::nullopt;
}

int RunTransfer(const std::string& path, const std::optional<RefreshOptions>& refresh,
                const DownloadOptions& options, const InterfaceChoice& choice, std::FILE* out,
                std::FILE* err, CommandOutcome* outcome) {
  std::string content;
  if (!ReadKeytable(path, &content, err)) return kExitUsage;
  InterfaceLibrary library;
  if (!LoadForCommand(choice, &library, err)) return kExitUsage;
  if (options.if_changed) {
    const std::optional<int> ended =
        CompareWithKeyboard(library, path, content, choice, options, out, err, outcome);
    if (ended) return *ended;
  }
  return Transfer(library, path, content.size(), refresh, choice, out, err, outcome);
}

// The library selects USB wherever "USB" stands in the interface text.
bool SelectsUsb(const std::string& text) {
  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper.find("USB") != std::string::npos;
}

void ProbeUsb(const InterfaceLibrary& library) {
  constexpr uint32_t kUsbInterface = 4;
  if (library.qdv_set_interface(kUsbInterface) == 0) library.qdv_chk_interface();
}

// The checksum of the keytable an upload stored, as the keyboard sums it.
std::optional<uint16_t> StoredChecksum(const std::string& path) {
  std::string content;
  std::string error;
  if (platform::ReadBoundedFile(path, kMaxKeytableFile, &content, &error) !=
      platform::FileRead::kOk) {
    return std::nullopt;
  }
  return KeytableChecksum(Bytes(content));
}

}  // namespace

int RunDownload(const std::string& path, const InterfaceChoice& choice,
                const DownloadOptions& options, std::FILE* out, std::FILE* err,
                CommandOutcome* outcome) {
  CommandOutcome scratch;
  return RunTransfer(path, std::nullopt, options, choice, out, err,
                     OrScratch(outcome, &scratch));
}

int RunRefresh(const std::string& path, const RefreshOptions& refresh,
               const InterfaceChoice& choice, std::FILE* out, std::FILE* err,
               CommandOutcome* outcome) {
  CommandOutcome scratch;
  return RunTransfer(path, refresh, DownloadOptions{}, choice, out, err,
                     OrScratch(outcome, &scratch));
}

int RunUpload(const std::string& path, const InterfaceChoice& choice,
              const UploadOptions& options, std::FILE* out, std::FILE* err,
              CommandOutcome* outcome) {
  CommandOutcome scratch;
  outcome = OrScratch(outcome, &scratch);
  // The library would refuse it only after the whole transfer, with no
  // more than "creation failed".
  std::string why;
  if (!platform::CheckWriteTarget(path, platform::LinkRule::kProtected, &why)) {
    ReportFailure(err, why);
    return kExitUsage;
  }
  InterfaceLibrary library;
  if (!LoadForCommand(choice, &library, err)) return kExitUsage;
  // The library loaded in this process reads it from the host layer.
  if (options.settle_ms) platform::Settings::SetUploadSettle(*options.settle_ms);
  if (SelectsUsb(choice.text)) ProbeUsb(library);
  InterfaceRecord record(choice);
  int32_t result;
  {
    ProgressBar bar(err, "uploading into " + path);
    result = library.qdv_upload(path.c_str(), record.data(), bar.callback());
  }
  outcome->result = LibraryCall{"qdv_upload", result, ResultText(record.text())};
  if (result > 0) {
    // An upload reads block by block, each block with its own check; no
    // checksum is compared.
    outcome->transfer = TransferFacts{result, result, false, StoredChecksum(path)};
    // Any length is a file stored: the library wrote what it read. The
    // library leaves no text of its own on success; the window program
    // shows the count.
    std::fprintf(out, "%s: %d Bytes read!\n", path.c_str(), result);
    if (result < static_cast<int32_t>(kMinKeytableSize))
      std::fprintf(err, "qdv: warning: %s\n", ShortUploadWarning(result).c_str());
    return kExitOk;
  }
  return Report("upload", path, result, 1, record, out, err);
}

}  // namespace qdv
