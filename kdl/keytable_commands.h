// The main window's three commands: compile a keytable source with the
// compiler library, download (or refresh) a binary keytable into the
// keyboard and upload the keyboard's keytable into a file with the interface
// library.
//
// Each command reads the file name and the interface text from the window
// at the moment it runs, checks the name, loads its library by its Windows
// name ("qdvc32.dll", "qdvi32.dll") for this one call, looks up its one entry
// point, asks where it changes something (warning boxes with Yes and No,
// through the host layer's message boxes), calls the entry point with
// ProgressProc, shows the outcome in the status bar and releases the
// library before it returns. The window is busy while the library runs
// (BusyOn/BusyOff: hourglass, progress bar over the status bar, commands
// disabled), and ProgressProc moves the bar.
//
// The upload writes only a regular file: a name that stands for a folder,
// a FIFO, a device or a socket is refused at once, with the reason in the
// status bar (" Upload refused: 'keys.qdv' is a folder!"), before any
// question and before the keyboard is read.
//
// The Autoload flag is how the automatic run learns of a failure: compile
// clears it on a compiler error, download and refresh on every failure and
// refusal, upload never touches it. While it is set, download and refresh
// ask no question.
//
// Thread: the GUI thread, inside a click handler or a timer tick; every
// library call runs on it, as the libraries require (they pump its queue).
#ifndef QDV_KDL_KEYTABLE_COMMANDS_H_
#define QDV_KDL_KEYTABLE_COMMANDS_H_

#include <QByteArray>
#include <QString>
#include <cstdint>

#include "common/calling_convention.h"
#include "kdl/kdl_settings.h"

namespace kdl {

inline constexpr char kCompilerLibrary[] = "qdvc32.dll";
inline constexpr char kInterfaceLibrary[] = "qdvi32.dll";

// What a command needs of the main window.
class CommandWindow {
 public:
  virtual QString FileName() const = 0;       // the file field
  // The file field's name as the bytes of the file on disk.
  virtual QByteArray FileNameBytes() const = 0;
  virtual QString InterfaceText() const = 0;  // the interface box
  // Changes the file field (which applies the button rule).
  virtual void SetFileName(const QString& name) = 0;
  virtual void SetStatus(const QString& text) = 0;
  virtual KdlSettings& Settings() = 0;
  // Around the library call; nest.
  virtual void BusyOn() = 0;
  virtual void BusyOff() = 0;
  // A library reported `percent` (0-100) done.
  virtual void ShowProgress(int percent) = 0;

 protected:
  ~CommandWindow() = default;
};

// The progress callback handed to every library call: moves the progress
// bar of the window that is busy, if any.
void QDV_STDCALL ProgressProc(int32_t percent);

void RunCompile(CommandWindow& window);
void RunDownload(CommandWindow& window);  // a refresh when RefreshMemory is set
void RunUpload(CommandWindow& window);

}  // namespace kdl

#endif  // QDV_KDL_KEYTABLE_COMMANDS_H_
