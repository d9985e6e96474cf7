// KdlUnit: the main window of kdl (TForm1), its start-up, its settings and
// the automatic run.
//
// A small fixed-size dialog-style window: the interface box (ComboBox1),
// the file field (Edit1) with its file dialog button (Button5), the command
// buttons Compile (Button1), Download (Button2), Upload (Button3, shown only
// when the settings ask for it) and Exit (Button4), the product picture
// (Image1, whose double click opens the information dialog), and the status
// bar (StatusBar1) with the progress bar (ProgressBar1) over it while a
// library works. Every control carries its form-designer name as its object
// name, so tests and users' scripts find it.
//
// Start-up: the command line's words are given at construction; when the
// window is first shown (FormShow) it reads "kdl.ini" of the current folder,
// lets the command line win, shows the upload button and starts Timer1 as
// the settings say. The button rule (file_name_rules.h) runs on every change
// of the file field and whenever the window becomes active. A file dropped
// on the window becomes the file field's text.
//
// The automatic run (Timer1Timer, once, about a second after start-up when
// Autoload is set): compile if the field names a source, download without
// the question, and on success end the program; the application title
// says how far it got: "KDL [auto]", "KDL [Compile]", "KDL [Download]",
// "KDL [Ready]". A failure leaves the window open with the failure in the
// status bar.
//
// Titles: every window shows exactly its caption ("KDL Download Utility "
// here, with its trailing blank, "KDL Info", a box's caption), so kdl gives
// Qt no application display name, which Qt would append to each of them.
// The application title, which on Windows was the task bar button's own
// text, is the main window's icon name instead (on X11 _NET_WM_ICON_NAME,
// what a task bar or an icon shows for the window): "KDL Download Utility"
// from the start, then the automatic run's texts; the caption never
// changes.
//
// Ending: the Exit button, the close box and the end of the automatic run
// emit terminateRequested(); main() ends the application on it. While a
// library call runs, the close box is refused and the command controls are
// disabled, so no second command starts inside the first; the window keeps
// painting from ProgressProc whenever the percentage changes or 50 ms have
// passed (progress_throttle.h).
//
// The file field's name is given to the libraries and looked up on disk in
// the spelling it was read in (byte_text.h): a name kdl.ini or the command
// line gave in Windows-1252 is found under those bytes, also after the
// compile changed its extension; what the user types, chooses or drops is
// UTF-8, the system's.
//
// At start the keyboard focus is on the first control of the tab order
// that takes it: the interface box.
//
// The window owns the information dialog (TForm2, created hidden) and the
// pump that runs the host layer's message loop inside Qt's.
//
// Thread: the GUI thread.
#ifndef QDV_KDL_KDL_UNIT_H_
#define QDV_KDL_KDL_UNIT_H_

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QWidget>

#include "kdl/byte_text.h"
#include "kdl/command_line.h"
#include "kdl/kdl_settings.h"
#include "kdl/keytable_commands.h"
#include "kdl/progress_throttle.h"

namespace kdl {

class PlatformPump;
class TForm2;

// The application title before the automatic run changes it, and the
// main window's caption.
inline constexpr char kApplicationTitle[] = "KDL Download Utility";
inline constexpr char kMainCaption[] = "KDL Download Utility ";

// The file dialog's filter, as the designer wrote it: description and
// pattern pairs between vertical bars.
inline constexpr char kOpenDialogFilter[] =
    "Zarn Files (*.*)|*.qdv;*.qdf|QDV File (*.qdv)|*.qdv|QDF File (*.qdf)|*.qdf|"
    "All Files (*.*)|*.*";

class TForm1 : public QWidget, public CommandWindow {
  Q_OBJECT

 public:
  explicit TForm1(CommandLineWords words, QWidget* parent = nullptr);
  ~TForm1() override;

  // CommandWindow.
  QString FileName() const override;
  QByteArray FileNameBytes() const override;
  QString InterfaceText() const override;
  void SetFileName(const QString& name) override;
  void SetStatus(const QString& text) override;
  KdlSettings& Settings() override { return settings_; }
  void BusyOn() override;
  void BusyOff() override;
  void ShowProgress(int percent) override;

  // Around any library call of either form: the library pumps the thread's
  // queue itself meanwhile, and no other library call may start.
  void BeginLibraryCall();
  void EndLibraryCall();
  bool LibraryCallRunning() const { return library_calls_ > 0; }

  TForm2* InfoDialog() const { return form2_; }
  // "KDL Download Utility", or how far the automatic run got.
  QString ApplicationTitle() const { return windowIconText(); }

 signals:
  void terminateRequested();

 public slots:
  void Compile();            // Button1
  void DownloadOrRefresh();  // Button2
  void Upload();             // Button3
  void Exit();               // Button4
  void ChooseFile();         // Button5
  void Edit1Change();
  void Timer1Timer();
  void Image1DblClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControls();
  void FormShow();
  void FormActivate();
  void ApplyButtonRule();
  void SetFileField(const ByteText& name);
  void SetCommandControlsEnabled(bool enabled);
  void SetTitle(const char* title);

  CommandLineWords words_;
  KdlSettings settings_;
  bool shown_ = false;
  int busy_ = 0;
  int library_calls_ = 0;
  TextSpelling file_spelling_ = TextSpelling::kUtf8;
  ProgressThrottle progress_throttle_;

  QLabel* image1_ = nullptr;
  QLabel* label4_ = nullptr;
  QLabel* label5_ = nullptr;
  QProgressBar* progress_bar1_ = nullptr;
  QStatusBar* status_bar1_ = nullptr;
  QLineEdit* edit1_ = nullptr;
  QPushButton* button1_ = nullptr;
  QPushButton* button2_ = nullptr;
  QPushButton* button3_ = nullptr;
  QPushButton* button4_ = nullptr;
  QComboBox* combo_box1_ = nullptr;
  QPushButton* button5_ = nullptr;
  QTimer* timer1_ = nullptr;
  PlatformPump* pump_ = nullptr;
  TForm2* form2_ = nullptr;
};

// The designer's filter as Qt name filters, in the same order: each shows
// its description and matches its patterns in any case of letters.
QStringList OpenDialogNameFilters(const char* filter);

}  // namespace kdl

#endif  // QDV_KDL_KDL_UNIT_H_
