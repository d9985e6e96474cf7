#include "kdl/keytable_commands.h"

#include <cstdio>
#include <string>

#include "common/qdvi32.h"
#include "kdl/file_kind.h"
#include "kdl/file_name_rules.h"
#include "kdl/library_record.h"
#include "kdl/listing_viewer.h"
#include "kdl/status_texts.h"
#include "platform/module.h"
#include "platform/ps2_session.h"
#include "platform/ui.h"

namespace kdl {
namespace {

// The window whose progress bar ProgressProc moves: set for the length of
// a library call. Calls run one at a time on the GUI thread.
CommandWindow* g_progress_window = nullptr;

// Busy-on at its making, busy-off at its end, whichever way the call ends.
class BusyScope {
 public:
  explicit BusyScope(CommandWindow& window) : window_(window), previous_(g_progress_window) {
    g_progress_window = &window;
    window.BusyOn();
  }
  ~BusyScope() {
    window_.BusyOff();
    g_progress_window = previous_;
  }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  CommandWindow& window_;
  CommandWindow* previous_;
};

int Ask(QStringView caption, const QString& text) {
  return platform::ShowMessageBox({caption.toString().toStdString(), text.toStdString(),
                                   platform::MessageButtons::kYesNo,
                                   platform::MessageIcon::kWarning});
}

void ShowListing() {
  if (StartListingViewer(QLatin1String(kListingFileName))) return;
  platform::ShowMessageBox({kErrorCaption.toString().toStdString(),
                            kViewerMissingText.toString().toStdString(),
                            platform::MessageButtons::kOk, platform::MessageIcon::kError});
}

// On a PS/2 port under the native back end the port is kdl's for the length
// of the call (platform/ps2_session.h). False when it cannot be had: the
// status bar says why, and stderr too, for a till's installation script
// running the automatic mode without a screen.
bool TakePs2Port(CommandWindow& window, platform::Ps2Session* session) {
  std::string error;
  if (session->Begin(window.InterfaceText().toStdString(), &error)) return true;
  window.SetStatus(QLatin1Char(' ') + QString::fromStdString(error));
  std::fprintf(stderr, "kdl: %s\n", error.c_str());
  return false;
}

}  // namespace

void QDV_STDCALL ProgressProc(int32_t percent) {
  if (g_progress_window != nullptr) g_progress_window->ShowProgress(percent);
}

void RunCompile(CommandWindow& window) {
  window.SetStatus(kCompilingStatus.toString());
  const QString name = window.FileName();
  if (!PassesNameCheck(name, kSourceExtension)) {
    window.SetStatus(kInvalidQdfStatus.toString());
    return;
  }
  const platform::Module library = platform::Module::Load(kCompilerLibrary);
  if (!library.ok()) {
    window.SetStatus(kCompilerMissingStatus.toString());
    return;
  }
  const auto qdvc = library.Function<QdvcProc>("qdvc");
  if (qdvc == nullptr) {
    window.SetStatus(kCompilerEntryMissingStatus.toString());
    return;
  }
  int32_t result = 0;
  {
    BusyScope busy(window);
    result = qdvc(window.FileNameBytes().constData(), nullptr, kListingFileName, &ProgressProc);
  }
  if (result != 0) {
    window.SetStatus(CompileFailureStatus(result));
    window.Settings().autoload = 0;
    if (Ask(kCompilerErrorCaption, CompileQuestion(result)) == platform::kIdYes) ShowListing();
    return;
  }
  window.SetStatus(kNoErrorsStatus.toString());
  window.SetFileName(WithExtension(name, kCompiledExtension));
}

void RunDownload(CommandWindow& window) {
  window.SetStatus(kDownloadingStatus.toString());
  KdlSettings& settings = window.Settings();
  const QString name = window.FileName();
  if (!PassesNameCheck(name, kKeytableExtension)) {
    window.SetStatus(kInvalidQdvStatus.toString());
    settings.autoload = 0;
    return;
  }
  const platform::Module library = platform::Module::Load(kInterfaceLibrary);
  if (!library.ok()) {
    window.SetStatus(kInterfaceMissingStatus.toString());
    settings.autoload = 0;
    return;
  }
  const bool refresh = settings.refresh_memory != 0;
  const char* entry = refresh ? "qdv_refresh" : "qdv_download";
  const auto qdv_refresh = library.Function<QdvRefreshProc>("qdv_refresh");
  const auto qdv_download = library.Function<QdvDownloadProc>("qdv_download");
  if (refresh ? qdv_refresh == nullptr : qdv_download == nullptr) {
    window.SetStatus(InterfaceEntryMissingStatus(entry));
    settings.autoload = 0;
    return;
  }
  if (settings.autoload == 0 &&
      Ask(refresh ? kRefreshCaption : kDownloadCaption,
          (refresh ? kRefreshQuestion : kDownloadQuestion).toString()) != platform::kIdYes) {
    window.SetStatus(kDownloadAbortedStatus.toString());
    settings.autoload = 0;
    return;
  }
  platform::Ps2Session ps2;
  if (!TakePs2Port(window, &ps2)) {
    settings.autoload = 0;
    return;
  }
  InterfaceRecord record(window.InterfaceText(), /*check=*/true);
  const QByteArray file = window.FileNameBytes();
  int32_t result = 0;
  {
    BusyScope busy(window);
    result = refresh ? qdv_refresh(file.constData(), record.data(), settings.refresh_memory,
                                   settings.refresh_value, &ProgressProc)
                     : qdv_download(file.constData(), record.data(), &ProgressProc);
  }
  window.SetStatus(TransferStatus(result, record.text()));
  if (!TransferSucceeded(result)) settings.autoload = 0;
}

void RunUpload(CommandWindow& window) {
  window.SetStatus(kUploadingStatus.toString());
  const QString name = window.FileName();
  if (!PassesNameCheck(name, kKeytableExtension)) {
    window.SetStatus(kInvalidQdvStatus.toString());
    return;
  }
  const QByteArray file = window.FileNameBytes();
  const FileKind kind = KindOfFile(file);
  // Only a regular file is written; anything else is refused before the
  // keyboard is read, not after the whole transfer.
  if (kind != FileKind::kMissing && kind != FileKind::kRegular) {
    window.SetStatus(UploadRefusedStatus(name, kind));
    return;
  }
  if (kind == FileKind::kRegular &&
      Ask(kFileExistsCaption, OverwriteQuestion(name)) != platform::kIdYes) {
    window.SetStatus(kUploadAbortedStatus.toString());
    return;
  }
  if (Ask(kUploadCaption, UploadQuestion(FileNamePart(name))) != platform::kIdYes) {
    window.SetStatus(kUploadAbortedStatus.toString());
    return;
  }
  const platform::Module library = platform::Module::Load(kInterfaceLibrary);
  if (!library.ok()) {
    window.SetStatus(kInterfaceMissingStatus.toString());
    return;
  }
  const auto qdv_upload = library.Function<QdvUploadProc>("qdv_upload");
  if (qdv_upload == nullptr) {
    window.SetStatus(InterfaceEntryMissingStatus("qdv_upload"));
    return;
  }
  platform::Ps2Session ps2;
  if (!TakePs2Port(window, &ps2)) return;
  InterfaceRecord record(window.InterfaceText(), /*check=*/true);
  int32_t result = 0;
  {
    BusyScope busy(window);
    result = qdv_upload(file.constData(), record.data(), &ProgressProc);
  }
  window.SetStatus(UploadStatus(result, record.text()));
}

}  // namespace kdl
