/*
 * Runs the main window: controls are built from a placement table, filled from the settings and
 * the command line at the first show, and each command passes the window itself, as a
 * CommandWindow, to a Run function. Two nesting counters guard against re-entry: library_calls_
 * pauses the pump and turns away commands, drops and closing, while busy_ also disables the
 * controls and swaps the status bar for the progress bar. The file field's text and file_spelling_
 * belong together, since the name's bytes are made from both. The automatic run goes through the
 * same slots as the buttons.
 */
#include "kdl/kdl_unit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <iterator>
#include <utility>

#include "kdl/file_name_rules.h"
#include "kdl/form_layout.h"
#include "kdl/kdl_info.h"
#include "kdl/keytable_file_info.h"
#include "kdl/module_version.h"
#include "kdl/platform_pump.h"
#include "kdl/product_picture.h"
#include "kdl/status_texts.h"
#include "platform/clock.h"
#include "platform/profile.h"

namespace kdl {
namespace {

// The client area; the designer's outer size of 338 x 212 held it fixed.
constexpr int kClientWidth = 330;
constexpr int kClientHeight = 185;

// The controls as the designer placed them (the three labels with the
// maker's company, web and e-mail addresses are left out).
constexpr Placement kPlacements[] = {
    {"Image1", 186, 8, 41, 73, u""},
    {"Label4", 16, 120, 45, 13, u"&Filename:"},
    {"Label5", 16, 92, 45, 13, u"&Interface:"},
    {"ProgressBar1", 0, 168, 329, 16, u""},
    {"StatusBar1", 0, 166, 330, 19, u""},
    {"Edit1", 16, 134, 177, 21, u"test.qdv"},
    {"Button1", 240, 8, 75, 25, u"&Compile"},
    {"Button2", 240, 48, 75, 25, u"&Download"},
    {"Button3", 240, 88, 75, 25, u"&Upload"},
    {"Button4", 240, 130, 75, 25, u"&Exit"},
    {"ComboBox1", 72, 88, 73, 21, u"AT / PS2"},
    {"Button5", 200, 134, 25, 21, u"..."},
};
static_assert(std::size(kPlacements) == 12);

constexpr const char* kInterfaceItems[] = {"AT / PS2", "USB", "COM1", "COM2", "COM3", "COM4"};
static_assert(std::size(kInterfaceItems) == 6);

// The designer's tab order; the first control in it that takes the focus
// has it at start.
constexpr const char* kTabOrder[] = {"ComboBox1", "Edit1",   "Button5", "Button1",
                                     "Button2",   "Button3", "Button4"};
static_assert(std::size(kTabOrder) == 7);

constexpr uint32_t kTimer1Interval = 1000;  // ms
constexpr char kOpenDialogTitle[] = "Select File";

const Placement& At(const char* name) { return PlacementNamed(kPlacements, name); }

// Passes the length along, so a zero byte inside the text does not cut it short.
QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QWidget* FirstToTakeTheFocus(const QWidget* form) {
  for (const char* name : kTabOrder) {
    auto* control = form->findChild<QWidget*>(QLatin1String(name));
    // isHidden() asks about the control itself, so a button hidden by the program is passed over
    // whether or not the window is on the screen yet.
    if (control != nullptr && control->isEnabled() && !control->isHidden()) return control;
  }
  return nullptr;
}

// "*.qdv" -> "*.[qQ][dD][vV]"; "*.*" matches every name, as it did on Windows.
QString AnyCasePattern(const QString& pattern) {
  // On Windows this pattern also takes names without a dot, which Qt's own matching of it would
  // leave out.
  if (pattern == QLatin1String("*.*")) return QStringLiteral("*");
  QString out;
  for (const QChar c : pattern) {
    if (c.isLetter()) {
      out += QLatin1Char('[') + c.toLower() + c.toUpper() + QLatin1Char(']');
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

// Takes the parts in pairs, description then patterns: "QDV File (*.qdv)|*.qdv" becomes "QDV File
// (*.qdv) (*.[qQ][dD][vV])". A last part without a partner is dropped by the loop's bound.
QStringList OpenDialogNameFilters(const char* filter) {
  const QStringList parts = QString::fromLatin1(filter).split(QLatin1Char('|'));
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns;
    for (const QString& pattern : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      patterns << AnyCasePattern(pattern);
    }
    // Qt takes the patterns from the last parentheses and, with
    // HideNameFilterDetails, shows what stands before them.
    filters << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
  }
  return filters;
}

// Builds the whole window but reads no settings; that waits for the first show. The listed hints
// leave out the maximize button, in keeping with the fixed size. The pump and the information
// dialog are created with the window as their parent.
TForm1::TForm1(CommandLineWords words, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      words_(std::move(words)) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QLatin1String(kMainCaption));
  setWindowIconText(QLatin1String(kApplicationTitle));
  setWindowIcon(ProductIcon());
  setFont(FormFont());
  setFixedSize(kClientWidth, kClientHeight);
  CreateControls();
  pump_ = new PlatformPump(this);
  form2_ = new TForm2(this);
}

TForm1::~TForm1() = default;

void TForm1::CreateControls() {
  image1_ = Place(new QLabel(this), At("Image1"));
  image1_->setPixmap(ProductPicture(image1_->size()));
  image1_->installEventFilter(this);
  progress_bar1_ = Place(new QProgressBar(this), At("ProgressBar1"));
  progress_bar1_->setRange(0, 100);
  progress_bar1_->setTextVisible(false);
  progress_bar1_->hide();
  status_bar1_ = Place(new QStatusBar(this), At("StatusBar1"));
  status_bar1_->setSizeGripEnabled(false);
  edit1_ = Place(new QLineEdit(this), At("Edit1"));
  // textChanged also fires for setText, so the button rule follows names set by the program. The
  // rule uses all three command buttons, so the text must not change between this connection and
  // the creation of Button3.
  connect(edit1_, &QLineEdit::textChanged, this, &TForm1::Edit1Change);
  // What the user types is in the system's spelling.
  connect(edit1_, &QLineEdit::textEdited, this, [this] { file_spelling_ = TextSpelling::kUtf8; });
  button1_ = Place(new QPushButton(this), At("Button1"));
  connect(button1_, &QPushButton::clicked, this, &TForm1::Compile);
  button2_ = Place(new QPushButton(this), At("Button2"));
  connect(button2_, &QPushButton::clicked, this, &TForm1::DownloadOrRefresh);
  button3_ = Place(new QPushButton(this), At("Button3"));
  connect(button3_, &QPushButton::clicked, this, &TForm1::Upload);
  // Stays hidden unless FormShow finds a non-zero upload setting.
  button3_->hide();
  button4_ = Place(new QPushButton(this), At("Button4"));
  connect(button4_, &QPushButton::clicked, this, &TForm1::Exit);
  combo_box1_ = Place(new QComboBox(this), At("ComboBox1"));
  // Editable, so an interface outside the list, typed or read from the settings, can be shown;
  // NoInsert keeps such a text from being added to the list.
  combo_box1_->setEditable(true);
  combo_box1_->setInsertPolicy(QComboBox::NoInsert);
  for (const char* item : kInterfaceItems) combo_box1_->addItem(QLatin1String(item));
  combo_box1_->setEditText(At("ComboBox1").text.toString());
  button5_ = Place(new QPushButton(this), At("Button5"));
  connect(button5_, &QPushButton::clicked, this, &TForm1::ChooseFile);
  label4_ = Place(new QLabel(this), At("Label4"));
  // The buddy makes the ampersand letter of the label move the focus to the field.
  label4_->setBuddy(edit1_);
  label5_ = Place(new QLabel(this), At("Label5"));
  label5_->setBuddy(combo_box1_);
  timer1_ = new QTimer(this);
  timer1_->setObjectName(QStringLiteral("Timer1"));
  timer1_->setInterval(ScaledInterval(kTimer1Interval));
  connect(timer1_, &QTimer::timeout, this, &TForm1::Timer1Timer);

  // Links neighbours in order, six calls for seven names. The controls are looked up by object
  // name, so they must all exist by now.
  for (size_t i = 0; i + 1 < std::size(kTabOrder); ++i) {
    setTabOrder(findChild<QWidget*>(QLatin1String(kTabOrder[i])),
                findChild<QWidget*>(QLatin1String(kTabOrder[i + 1])));
  }
  ApplyButtonRule();
}

// ---- CommandWindow -------------------------------------------------------

QString TForm1::FileName() const { return edit1_->text(); }

QByteArray TForm1::FileNameBytes() const { return EncodeByteText(edit1_->text(), file_spelling_); }

// The spelling is stored first because setText runs the textChanged slots at once, and these
// should not meet the new text with the old spelling. setText does not emit textEdited, so the
// spelling set here is not turned back to UTF-8.
void TForm1::SetFileField(const ByteText& name) {
  file_spelling_ = name.spelling;
  edit1_->setText(name.text);
}

QString TForm1::InterfaceText() const { return combo_box1_->currentText(); }

// Leaves file_spelling_ alone: a name derived from the present one, say with another extension, is
// still encoded as the original was.
void TForm1::SetFileName(const QString& name) { edit1_->setText(name); }

void TForm1::SetStatus(const QString& text) { status_bar1_->showMessage(text); }

// May be nested. The first call alone changes the window, but each one also counts as a library
// call, so each needs its own BusyOff.
void TForm1::BusyOn() {
  BeginLibraryCall();
  if (++busy_ > 1) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  SetCommandControlsEnabled(false);
  status_bar1_->hide();
  progress_bar1_->setValue(0);
  progress_bar1_->show();
  progress_throttle_.Reset();
}

// busy_ has to reach 0 before the controls are enabled, or ApplyButtonRule would return early and
// leave the three command buttons disabled. The library call is ended last, so commands are turned
// away until the window is restored.
void TForm1::BusyOff() {
  if (--busy_ == 0) {
    progress_bar1_->hide();
    status_bar1_->show();
    SetCommandControlsEnabled(true);
    QApplication::restoreOverrideCursor();
  }
  EndLibraryCall();
}

// When the report is due (progress_throttle.h) the bar is painted at once
// and Qt's events processed, so the window stays painted and answering
// while a transfer of many seconds runs; the command controls are disabled,
// the close box refused and the host layer's pump paused meanwhile.
void TForm1::ShowProgress(int percent) {
  // QProgressBar ignores a value outside its range, so without the clamp 120 would leave the bar
  // where it was instead of filling it.
  const int value = std::clamp(percent, 0, 100);
  progress_bar1_->setValue(value);
  if (!progress_throttle_.Due(value, platform::TickCount64())) return;
  progress_bar1_->repaint();
  QCoreApplication::processEvents();
}

// Calls must be paired with EndLibraryCall. With a nested pair the count goes 0, 1, 2, 1, 0, and
// the pump is paused once and resumed once.
void TForm1::BeginLibraryCall() {
  if (library_calls_++ == 0) pump_->Pause();
}

void TForm1::EndLibraryCall() {
  if (--library_calls_ == 0) pump_->Resume();
}

void TForm1::SetCommandControlsEnabled(bool enabled) {
  // The casts give the braced list a single element type.
  for (QWidget* control : {static_cast<QWidget*>(combo_box1_), static_cast<QWidget*>(edit1_),
                           static_cast<QWidget*>(button4_), static_cast<QWidget*>(button5_)}) {
    control->setEnabled(enabled);
  }
  // Enabling is not the mirror of disabling: the three command buttons come back only as far as
  // the file name allows.
  if (enabled) {
    ApplyButtonRule();
  } else {
    for (QPushButton* button : {button1_, button2_, button3_}) button->setEnabled(false);
  }
}

// ---- Start-up, the button rule, dropping, leaving ------------------------

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A window can get further show events later; reading the settings again would overwrite what
  // the user has entered since.
  if (shown_) return;
  shown_ = true;
  FormShow();
}

void TForm1::FormShow() {
  setAcceptDrops(true);
  SetStatus(kReadIniStatus.toString());
  // The present texts go in as defaults, so the designer's "test.qdv" stays when no key replaces
  // it.
  std::string file = FileNameBytes().toStdString();
  std::string interface_text = combo_box1_->currentText().toStdString();
  ReadKdlSettings(platform::Profile(kSettingsFileName), &settings_, &file, &interface_text);
  SetFileField(DecodeByteText(file));
  // Only the text is kept; the interface box has no counterpart to file_spelling_.
  combo_box1_->setEditText(DecodeByteText(interface_text).text);
  // Comes after the settings so that it overrides them; an empty word means none was given and
  // changes nothing.
  if (!words_.file_word.empty()) SetFileField(DecodeByteText(words_.file_word));
  if (!words_.interface_word.empty()) {
    combo_box1_->setEditText(DecodeByteText(words_.interface_word).text);
  }
  if (settings_.upload != 0) button3_->show();
  // Only started here, so the run begins from the event loop after this show event has returned.
  if (settings_.autoload != 0) timer1_->start();
  SetStatus(QString());
  if (QWidget* first = FirstToTakeTheFocus(this)) first->setFocus(Qt::TabFocusReason);
}

void TForm1::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The event comes both when the window gains and when it loses activation; the second test keeps
  // the gain.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

void TForm1::FormActivate() { ApplyButtonRule(); }

void TForm1::Edit1Change() { ApplyButtonRule(); }

void TForm1::ApplyButtonRule() {
  if (busy_ > 0) return;  // the commands stay disabled until the call ends
  const CommandButtons buttons = ButtonRule(edit1_->text());
  button1_->setEnabled(buttons.compile);
  button2_->setEnabled(buttons.download);
  // Upload shares the download flag, and is set even while the button is hidden, so it is right
  // once shown.
  button3_->setEnabled(buttons.download);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  // Without this acceptance Qt would not deliver the drop.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (!urls.isEmpty() && !LibraryCallRunning()) {
    // Of several dropped files the first is used. toLocalFile() is empty for a URL that is not a
    // local file, and the field then stays as it is.
    const QString name = urls.first().toLocalFile();
    if (!name.isEmpty()) SetFileField({name, TextSpelling::kUtf8});
  }
  event->acceptProposedAction();
}

void TForm1::ChooseFile() {
  const QString text = edit1_->text();
  QFileDialog dialog(this, QLatin1String(kOpenDialogTitle));
  dialog.setObjectName(QStringLiteral("OpenDialog1"));
  dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
  // Lets a name be chosen that does not exist yet.
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setNameFilters(OpenDialogNameFilters(kOpenDialogFilter));
  // A bare name such as "keys.qdv" has the path ".", so the dialog opens in the current folder.
  dialog.setDirectory(QFileInfo(text).path());
  dialog.selectFile(text);
  // A cancel leaves the field as it was.
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
    SetFileField({dialog.selectedFiles().first(), TextSpelling::kUtf8});
  } else {
    // Goes past SetFileField, so file_spelling_ still fits the text put back.
    edit1_->setText(text);
  }
}

void TForm1::Exit() { emit terminateRequested(); }

void TForm1::closeEvent(QCloseEvent* event) {
  // The request is dropped, not remembered: the user has to close the window again after the call.
  if (LibraryCallRunning()) {
    event->ignore();
    return;
  }
  event->accept();
  emit terminateRequested();
}

// ---- The commands ----------------------------------------------------------

void TForm1::Compile() {
  // Events are processed in the middle of a library call, so this slot can be reached during one;
  // it then does nothing and gives no message. The two commands below keep the same rule.
  if (!LibraryCallRunning()) RunCompile(*this);
}

void TForm1::DownloadOrRefresh() {
  if (!LibraryCallRunning()) RunDownload(*this);
}

void TForm1::Upload() {
  if (!LibraryCallRunning()) RunUpload(*this);
}

// ---- The automatic run -----------------------------------------------------

void TForm1::SetTitle(const char* title) {
  setWindowIconText(QLatin1String(title));
  // The X11 window sends its new icon name with the next request it sends
  // at once; giving it its caption again, unchanged, is such a request, so
  // the name shows while the run goes on inside this one event.
  if (QWindow* window = windowHandle()) window->setTitle(windowTitle());
}

void TForm1::Timer1Timer() {
  timer1_->stop();  // the run happens at most once
  if (settings_.autoload == 0) return;
  SetTitle("KDL [auto]");
  const QString name = edit1_->text();
  SetTitle("KDL [Compile]");
  // A field that does not name a source skips the compile and goes straight on to the download.
  if (PassesNameCheck(name, kSourceExtension)) Compile();
  SetTitle("KDL [Download]");
  // The setting is tested again after each step, because Settings() lets a command clear it. A 0
  // ends the run here with the window left open. The download gets the window, not the name saved
  // above, so a name changed by the compile counts.
  if (settings_.autoload != 0) DownloadOrRefresh();
  if (settings_.autoload != 0) {
    SetTitle("KDL [Ready]");
    emit terminateRequested();
  }
}

// ---- The information dialog ------------------------------------------------

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  // QLabel has no double-click signal, so the picture's events are watched here. Returning true
  // ends the handling of this one; all others pass on.
  if (watched == image1_ && event->type() == QEvent::MouseButtonDblClick) {
    Image1DblClick();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TForm1::Image1DblClick() {
  if (LibraryCallRunning()) return;
  // The dialog is opened empty before anything is looked up, then filled row by row. The index
  // into kToolSetFiles is also the row number, so the order of that table must match the dialog's
  // rows.
  form2_->OpenCleared();
  for (size_t i = 0; i < std::size(kToolSetFiles); ++i) {
    form2_->SetVersionText(i, FromUtf8(GetModuleVersionText(kToolSetFiles[i])));
  }
  // Passes the name both as text and as the bytes of its original spelling, which can differ for a
  // name that came in Windows-1252.
  form2_->SetFileInfo(ReadKeytableFileInfo(edit1_->text(), FileNameBytes()));
}

}  // namespace kdl
