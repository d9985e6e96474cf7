#include "cli/transfer_commands.h"

#include <stdlib.h>

#include <cctype>
#include <optional>
#include <string>

#include "cli/exit_status.h"
#include "common/keytable_format.h"
#include "cli/interface_library.h"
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

// The keytable to send must be a readable file; the library would say "qdv
// file not found" as well, but the command line names the real cause.
bool CheckReadable(const std::string& path, std::FILE* err) {
  std::string content;
  std::string error;
  const platform::FileRead read =
      platform::ReadBoundedFile(path, kMaxKeytableFile, &content, &error);
  if (read == platform::FileRead::kMissing || read == platform::FileRead::kUnreadable) {
    ReportFailure(err, error);
    return false;
  }
  return true;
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
int RunTransfer(const std::string& path, const std::optional<RefreshOptions>& refresh,
                const InterfaceChoice& choice, std::FILE* out, std::FILE* err) {
  if (!CheckReadable(path, err)) return kExitUsage;
  InterfaceLibrary library;
  if (!LoadForCommand(choice, &library, err)) return kExitUsage;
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
  return Report(what, path, result, kLeastKeytable, record, out, err);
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

}  // namespace

int RunDownload(const std::string& path, const InterfaceChoice& choice, std::FILE* out,
                std::FILE* err) {
  return RunTransfer(path, std::nullopt, choice, out, err);
}

int RunRefresh(const std::string& path, const RefreshOptions& refresh,
               const InterfaceChoice& choice, std::FILE* out, std::FILE* err) {
  return RunTransfer(path, refresh, choice, out, err);
}

int RunUpload(const std::string& path, const InterfaceChoice& choice,
              const UploadOptions& options, std::FILE* out, std::FILE* err) {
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
  if (result > 0) {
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
