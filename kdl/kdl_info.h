// KdlInfo: the information dialog of kdl (TForm2): the versions of the
// tool set's five program files, the connected keyboard's identity and the
// length and byte sum of the keytable named in the main window, and the
// log file "kdl.log" that holds all of it.
//
// The dialog is created hidden with the main window and opened by a double
// click on the main window's picture, which clears it and fills the version
// and file groups (TForm1::Image1DblClick). Refresh reads the keyboard
// through the interface library: the header record (firmware ID, checksum,
// language, length) with get_qdv_header, then the version string with the
// command EF 10 through qdv_snd_cmd. On a serial port the keyboard answers
// in the command buffer and the answer is shown in Label23; on the other
// paths it types its answer, which arrives in Memo1 as typed text because
// Memo1 has the focus. For the next 10 seconds (Timer1) Refresh and Exit
// stay disabled; then they come back and F4 enables the keyboard again.
// On a PS/2 port under the native back end the port is kdl's from Refresh
// to that F4 (platform/ps2_session.h), so the keyboard types for Memo1.
//
// Failures show in the status label Label14 ("Can´t load QDVI32.DLL!",
// "Can´t get ProcAddress (version)!", "Can´t get ProcAddress (snd_cmd)!",
// or the library's text), a header that can't be read as " not possible!"
// in the firmware ID and checksum fields, a log that can't be created as
// the box "Can't create kdl.log.".
//
// Every control carries its form-designer name as its object name.
//
// Thread: the GUI thread. Library calls go through the main window's
// BeginLibraryCall/EndLibraryCall, so none starts inside another.
#ifndef QDV_KDL_KDL_INFO_H_
#define QDV_KDL_KDL_INFO_H_

#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <array>

#include "kdl/keytable_file_info.h"
#include "platform/ps2_session.h"

namespace kdl {

class TForm1;

inline constexpr QStringView kCantLoadInterface = u"Can\u00B4t load QDVI32.DLL!";
inline constexpr QStringView kNoHeaderEntry = u"Can\u00B4t get ProcAddress (version)!";
inline constexpr QStringView kNoCommandEntry = u"Can\u00B4t get ProcAddress (snd_cmd)!";
inline constexpr QStringView kNotPossible = u" not possible!";
inline constexpr QStringView kPleaseWait = u"Please wait ...";

class TForm2 : public QDialog {
  Q_OBJECT

 public:
  explicit TForm2(TForm1* main_window);

  // Shows the dialog (it may be shown already) in front, clears every field
  // to "-", enables Refresh and Exit and paints it at once.
  void OpenCleared();
  // The version text of the tool set's file `index` (0-4: Label6-Label10).
  void SetVersionText(size_t index, const QString& text);
  void SetFileInfo(const KeytableFileInfo& info);

 public slots:
  void Refresh();    // Button1
  void CreateLog();  // Button3
  void Timer1Timer();
  void reject() override;  // Escape and Exit (Button2): hide

 private:
  void CreateControls();
  void ClearKeyboardFields();
  void SendEnableCommand();

  TForm1* main_;
  platform::Ps2Session ps2_;  // Refresh until the keyboard is enabled again
  bool placed_ = false;
  QGroupBox* group_box1_ = nullptr;
  QGroupBox* group_box2_ = nullptr;
  QGroupBox* group_box3_ = nullptr;
  std::array<QLabel*, 5> version_labels_{};  // Label6 ... Label10
  QLabel* label13_ = nullptr;                // firmware ID
  QLabel* label19_ = nullptr;                // checksum
  QLabel* label27_ = nullptr;                // language
  QLabel* label28_ = nullptr;                // length
  QLabel* label14_ = nullptr;                // query status
  QLabel* label23_ = nullptr;                // version string answered on a serial port
  QPlainTextEdit* memo1_ = nullptr;
  QLabel* label20_ = nullptr;  // file name
  QLabel* label21_ = nullptr;  // file length
  QLabel* label22_ = nullptr;  // file checksum
  QPushButton* button1_ = nullptr;
  QPushButton* button2_ = nullptr;
  QPushButton* button3_ = nullptr;
  QTimer* timer1_ = nullptr;
};

}  // namespace kdl

#endif  // QDV_KDL_KDL_INFO_H_
