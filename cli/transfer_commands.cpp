#include "cli/transfer_commands.h"

#include <optional>

#include "cli/exit_status.h"
#include "cli/interface_library.h"
#include "cli/library_result.h"
#include "cli/progress_bar.h"
#include "platform/bounded_file.h"

namespace qdv {
namespace {

// The least a successful download or refresh returns: the shortest valid
// keytable file.
constexpr int32_t kLeastKeytable = 302;
// An upload returns the keytable length; codes and failures stay below.
constexpr int32_t kLeastUploadSuccess = 256;
// Far beyond the largest keytable; only bounds the check that the file can
// be read.
constexpr size_t kMaxKeytableFile = 1u << 20;

void Fail(std::FILE* err, const std::string& message) {
  std::fprintf(err, "qdv: error: %s\n", message.c_str());
}

// The keytable to send must be a readable file; the library would say "qdv
// file not found" as well, but the command line names the real cause.
bool CheckReadable(const std::string& path, std::FILE* err) {
  std::string content;
  std::string error;
  const platform::FileRead read =
      platform::ReadBoundedFile(path, kMaxKeytableFile, &content, &error);
  if (read == platform::FileRead::kMissing || read == platform::FileRead::kUnreadable) {
    Fail(err, error);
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
  Fail(err, std::string(what) + " of " + path + " failed: " + message + " " + CodeText(result));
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

}  // namespace

int RunDownload(const std::string& path, const InterfaceChoice& choice, std::FILE* out,
                std::FILE* err) {
  return RunTransfer(path, std::nullopt, choice, out, err);
}

int RunRefresh(const std::string& path, const RefreshOptions& refresh,
               const InterfaceChoice& choice, std::FILE* out, std::FILE* err) {
  return RunTransfer(path, refresh, choice, out, err);
}

int RunUpload(const std::string& path, const InterfaceChoice& choice, std::FILE* out,
              std::FILE* err) {
  InterfaceLibrary library;
  if (!LoadForCommand(choice, &library, err)) return kExitUsage;
  InterfaceRecord record(choice);
  int32_t result;
  {
    ProgressBar bar(err, "uploading into " + path);
    result = library.qdv_upload(path.c_str(), record.data(), bar.callback());
  }
  if (result >= kLeastUploadSuccess) {
    // The library leaves no text of its own on success; the window program
    // shows the count.
    std::fprintf(out, "%s: %d Bytes read!\n", path.c_str(), result);
    return kExitOk;
  }
  return Report("upload", path, result, kLeastUploadSuccess, record, out, err);
}

}  // namespace qdv
