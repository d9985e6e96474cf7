/*
 * Builds the information dialog from a placement table and runs its exchanges with the keyboard.
 * Refresh reads the header, sends the version command and starts Timer1; the timer's handler gives
 * the buttons back, sends the enable command and ends the PS/2 session. Both steps load the
 * interface library for themselves and announce each call into it to the main window, which is
 * also asked first whether another call is running. The widgets are the only store of the results:
 * CreateLog reads its fields back from them.
 */
#include "kdl/kdl_info.h"

#include <QPalette>
#include <QScreen>
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <tuple>

#include "common/keyboard_commands.h"
#include "common/qdvi32.h"
#include "kdl/byte_text.h"
#include "kdl/form_layout.h"
#include "kdl/header_text.h"
#include "kdl/kdl_log.h"
#include "kdl/kdl_unit.h"
#include "kdl/library_record.h"
#include "kdl/status_texts.h"
#include "platform/module.h"
#include "platform/ui.h"

namespace kdl {
namespace {

constexpr int kClientWidth = 353;
constexpr int kClientHeight = 412;
// Where the dialog opens on the main window's screen.
constexpr QPoint kDesignedPosition(426, 48);
constexpr uint32_t kTimer1Interval = 10000;  // ms
// When the interval ends while a command of the main window runs, the
// enable command waits for it this long at a time.
constexpr uint32_t kRetryInterval = 500;  // ms

struct ChildPlacement {
  const char* parent;  // null: the dialog
  Placement placement;
};

// The controls as the designer placed them; labels size to their text.
constexpr ChildPlacement kPlacements[] = {
    {nullptr, {"GroupBox1", 8, 8, 337, 81, u"KDL Version Info"}},
    {"GroupBox1", {"Label1", 16, 24, 0, 0, u"KDL.exe:"}},
    {"GroupBox1", {"Label2", 16, 40, 0, 0, u"Qdvc32.dll:"}},
    {"GroupBox1", {"Label3", 16, 56, 0, 0, u"Qdvi32.dll:"}},
    {"GroupBox1", {"Label4", 160, 24, 0, 0, u"QdvFunc.dll:"}},
    {"GroupBox1", {"Label5", 160, 40, 0, 0, u"QdvUsb.dll:"}},
    {"GroupBox1", {"Label6", 80, 24, 0, 0, u"-"}},
    {"GroupBox1", {"Label7", 80, 40, 0, 0, u"-"}},
    {"GroupBox1", {"Label8", 80, 56, 0, 0, u"-"}},
    {"GroupBox1", {"Label9", 240, 24, 0, 0, u"-"}},
    {"GroupBox1", {"Label10", 240, 40, 0, 0, u"-"}},
    {nullptr, {"GroupBox3", 8, 96, 337, 193, u"Keyboard Info"}},
    {"GroupBox3", {"Label11", 16, 24, 0, 0, u"Firmware-ID:"}},
    {"GroupBox3", {"Label13", 80, 24, 0, 0, u"-"}},
    {"GroupBox3", {"Label18", 16, 40, 0, 0, u"Checksum:"}},
    {"GroupBox3", {"Label19", 80, 40, 0, 0, u"-"}},
    {"GroupBox3", {"Label29", 160, 24, 0, 0, u"Language:"}},
    {"GroupBox3", {"Label27", 224, 24, 0, 0, u"-"}},
    {"GroupBox3", {"Label25", 160, 40, 0, 0, u"Length:"}},
    {"GroupBox3", {"Label28", 224, 40, 0, 0, u"-"}},
    {"GroupBox3", {"Label12", 16, 64, 0, 0, u"Version String:"}},
    {"GroupBox3", {"Label14", 96, 64, 0, 0, u"-"}},
    {"GroupBox3", {"Label23", 16, 80, 0, 0, u"Label23"}},
    {"GroupBox3", {"Memo1", 16, 80, 209, 105, u""}},
    {"GroupBox3", {"Button1", 248, 160, 75, 25, u"Refresh"}},
    {nullptr, {"GroupBox2", 8, 296, 337, 81, u"File Info"}},
    {"GroupBox2", {"Label15", 16, 24, 0, 0, u"Filename:"}},
    {"GroupBox2", {"Label20", 80, 24, 0, 0, u"-"}},
    {"GroupBox2", {"Label17", 16, 40, 0, 0, u"Checksum:"}},
    {"GroupBox2", {"Label22", 80, 40, 0, 0, u"-"}},
    {"GroupBox2", {"Label16", 160, 40, 0, 0, u"Length:"}},
    {"GroupBox2", {"Label21", 224, 40, 0, 0, u"-"}},
    {nullptr, {"Button2", 272, 384, 75, 25, u"Exit"}},
    {nullptr, {"Button3", 8, 384, 89, 25, u"Create KDL.log"}},
};
static_assert(std::size(kPlacements) == 34);

constexpr const char* kVersionLabels[] = {"Label6", "Label7", "Label8", "Label9", "Label10"};
static_assert(std::size(kVersionLabels) == 5);

// Finds a control's row by its name. An unknown name stops a debug build at the assertion; with
// assertions compiled out, the first row is returned, so the reference is valid either way.
const ChildPlacement& At(const char* name) {
  for (const ChildPlacement& child : kPlacements) {
    if (std::strcmp(child.placement.name, name) == 0) return child;
  }
  Q_ASSERT_X(false, "kdl_info", name);
  return kPlacements[0];
}

const QString kDash = QStringLiteral("-");

// One library call of the dialog, announced to the main window.
class LibraryCall {
 public:
  // The end is announced by the destructor, so it follows on every way out of the scope.
  explicit LibraryCall(TForm1* main) : main_(main) { main_->BeginLibraryCall(); }
  ~LibraryCall() { main_->EndLibraryCall(); }
  // A copy would announce the end twice for one beginning.
  LibraryCall(const LibraryCall&) = delete;
  LibraryCall& operator=(const LibraryCall&) = delete;

 private:
  TForm1* main_;
};

// The command buffer of qdv_snd_cmd: the command in, the answer out.
struct CommandBuffer {
  std::array<uint8_t, kRecordSize> bytes{};
  // Goes both ways: the number of command bytes before the call, the number of answer bytes after
  // it. Refresh takes 0 as no answer in the buffer.
  int32_t length = 0;

  // The list must fit the array, since the copy doesn't check. The version command has two bytes
  // and gives length 2, the enable command gives 1.
  CommandBuffer(std::initializer_list<uint8_t> command) {
    std::copy(command.begin(), command.end(), bytes.begin());
    length = static_cast<int32_t>(command.size());
  }
  // The answer as text: up to its length or its terminator, whichever
  // comes first, and never past what the library may write.
  QString AnswerText() const {
    // A negative length is raised to 0 before the cast, which would otherwise turn it into a huge
    // size. So -1 gives an empty text, and a length above the buffer size is cut to that size.
    const size_t limit =
        std::min<size_t>(static_cast<size_t>(std::max(length, 0)), QDVI32_COMMAND_BUFFER_SIZE);
    // With length 10 and a zero at index 4 the text has 4 characters; without a zero it has all
    // 10.
    const auto end = std::find(bytes.begin(), bytes.begin() + limit, 0);
    return LibraryText(std::string_view(reinterpret_cast<const char*>(bytes.data()),
                                        static_cast<size_t>(end - bytes.begin())));
  }
};

}  // namespace

// CustomizeWindowHint drops the default title bar buttons, so just the hints listed here apply.
// The main window is the Qt parent and deletes the dialog with itself.
TForm2::TForm2(TForm1* main_window)
    : QDialog(main_window, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      main_(main_window) {
  setObjectName(QStringLiteral("Form2"));
  setWindowTitle(QStringLiteral("KDL Info"));
  // Set before the controls are made: labels are sized to their text on creation, and they measure
  // it in the font inherited from the dialog.
  setFont(FormFont());
  setFixedSize(kClientWidth, kClientHeight);
  setModal(false);
  CreateControls();
}

void TForm2::CreateControls() {
  // Generic so that the widget's own type comes back and Memo1 can be stored without a cast.
  const auto make = [](auto* widget, const char* name) {
    const ChildPlacement& child = At(name);
    return Place(widget, child.placement);
  };
  // The search by name works because Place has already given each earlier box its object name.
  const auto parent_of = [this](const char* name) -> QWidget* {
    const char* parent = At(name).parent;
    return parent == nullptr ? static_cast<QWidget*>(this)
                             : findChild<QWidget*>(QLatin1String(parent));
  };
  // In the order of the table, so that every parent is there before its children.
  for (const ChildPlacement& child : kPlacements) {
    const char* name = child.placement.name;
    QWidget* parent = parent_of(name);
    // The name decides the kind of control: 8 and 6 are the lengths of the prefixes compared, and
    // a name that matches no case becomes a label.
    if (std::strncmp(name, "GroupBox", 8) == 0) {
      auto* box = make(new QGroupBox(parent), name);
      // ApplyPlacement sets texts on labels, buttons and line edits only, so a group box gets its
      // title here.
      box->setTitle(child.placement.text.toString());
    } else if (std::strncmp(name, "Button", 6) == 0) {
      make(new QPushButton(parent), name);
    } else if (std::strcmp(name, "Memo1") == 0) {
      memo1_ = make(new QPlainTextEdit(parent), name);
    } else {
      make(new QLabel(parent), name);
    }
  }
  group_box1_ = findChild<QGroupBox*>(QStringLiteral("GroupBox1"));
  group_box2_ = findChild<QGroupBox*>(QStringLiteral("GroupBox2"));
  group_box3_ = findChild<QGroupBox*>(QStringLiteral("GroupBox3"));
  const auto label = [this](const char* name) { return findChild<QLabel*>(QLatin1String(name)); };
  // Index i here is the index that SetVersionText takes, so the order of kVersionLabels decides
  // which file's version goes where.
  for (size_t i = 0; i < version_labels_.size(); ++i) version_labels_[i] = label(kVersionLabels[i]);
  label13_ = label("Label13");
  label19_ = label("Label19");
  label27_ = label("Label27");
  label28_ = label("Label28");
  label14_ = label("Label14");
  label23_ = label("Label23");
  label20_ = label("Label20");
  label21_ = label("Label21");
  label22_ = label("Label22");
  button1_ = findChild<QPushButton*>(QStringLiteral("Button1"));
  button2_ = findChild<QPushButton*>(QStringLiteral("Button2"));
  button3_ = findChild<QPushButton*>(QStringLiteral("Button3"));

  // Memo1: no border, the menu's colour, flat; it lies over Label23.
  memo1_->setFrameStyle(QFrame::NoFrame);
  QPalette palette = memo1_->palette();
  palette.setColor(QPalette::Base, palette.color(QPalette::Window));
  memo1_->setPalette(palette);
  memo1_->raise();
  // Tab moves on, as in every other field: a tab character typed there
  // would end up in the log's version string.
  memo1_->setTabChangesFocus(true);

  // Buttons in a QDialog are auto-default unless told otherwise, and one with the focus would then
  // take Enter away from Exit.
  button1_->setAutoDefault(false);
  button3_->setAutoDefault(false);
  button2_->setDefault(true);  // Enter presses Exit, as Escape does
  connect(button1_, &QPushButton::clicked, this, &TForm2::Refresh);
  connect(button2_, &QPushButton::clicked, this, &TForm2::reject);
  connect(button3_, &QPushButton::clicked, this, &TForm2::CreateLog);

  // The timer repeats by default, so its handler has to stop it or start it again with another
  // interval.
  timer1_ = new QTimer(this);
  timer1_->setObjectName(QStringLiteral("Timer1"));
  timer1_->setInterval(ScaledInterval(kTimer1Interval));
  connect(timer1_, &QTimer::timeout, this, &TForm2::Timer1Timer);
}

void TForm2::OpenCleared() {
  // Only the first opening sets the position; later ones leave the dialog where the user moved it.
  // On a screen whose left edge is at 1920 and top at 0 it opens at (2346, 48).
  if (!placed_) {
    const QScreen* screen = main_->screen();
    move((screen != nullptr ? screen->geometry().topLeft() : QPoint()) + kDesignedPosition);
    placed_ = true;
  }
  show();
  raise();
  activateWindow();
  for (QLabel* label : version_labels_) SetCaption(label, kDash);
  ClearKeyboardFields();
  SetCaption(label23_, kDash);
  for (QLabel* label : {label20_, label21_, label22_}) SetCaption(label, kDash);
  button2_->setEnabled(true);
  button1_->setEnabled(true);
  repaint();  // the cleared fields show while the versions are read
}

// Label23 is left out, so both callers reset it themselves.
void TForm2::ClearKeyboardFields() {
  for (QLabel* label : {label13_, label19_, label14_, label27_, label28_}) SetCaption(label, kDash);
  memo1_->clear();
}

void TForm2::SetVersionText(size_t index, const QString& text) {
  // An index of 5 or more is ignored.
  if (index < version_labels_.size()) SetCaption(version_labels_[index], text);
}

void TForm2::SetFileInfo(const KeytableFileInfo& info) {
  SetCaption(label20_, info.file_name);
  SetCaption(label21_, info.length);
  SetCaption(label22_, info.checksum);
}

// Does nothing while another library call runs. After that check the steps depend on their order:
// the focus must be in Memo1 and the PS/2 port held before the version command goes out, or a
// typed answer would land elsewhere.
void TForm2::Refresh() {
  if (main_->LibraryCallRunning()) return;
  button1_->setEnabled(false);
  ClearKeyboardFields();
  SetCaption(label23_, kDash);
  memo1_->show();
  label23_->hide();
  memo1_->setFocus();

  const platform::Module library = platform::Module::Load(kInterfaceLibrary);
  if (!library.ok()) {
    SetCaption(label14_, kCantLoadInterface.toString());
    return;
  }
  const auto get_qdv_header = library.Function<GetQdvHeaderProc>("get_qdv_header");
  if (get_qdv_header == nullptr) {
    SetCaption(label14_, kNoHeaderEntry.toString());
    return;
  }
  // On a PS/2 port the port is held from here until the keyboard is
  // enabled again, so the version string it types comes to Memo1.
  std::string ps2_error;
  if (!ps2_.Begin(main_->InterfaceText().toStdString(), &ps2_error)) {
    SetCaption(label14_, QLatin1Char(' ') + QString::fromStdString(ps2_error));
    return;
  }
  qdv::HeaderRecord header{};
  // Declared outside the block so that it outlives the call's announcement, which ends before the
  // labels are filled.
  int32_t result = 0;
  {
    InterfaceRecord record(main_->InterfaceText(), /*check=*/true);
    LibraryCall call(main_);
    result = get_qdv_header(header.data(), record.data());
  }
  if (result == 0) {
    const HeaderTexts texts = DecodeHeaderTexts(header);
    SetCaption(label13_, texts.firmware_id);
    SetCaption(label19_, texts.checksum);
    SetCaption(label27_, texts.language);
    SetCaption(label28_, texts.length);
  } else {
    // A failed header read doesn't end the query: language and length keep their "-" and the
    // version command is still sent.
    SetCaption(label13_, kNotPossible.toString());
    SetCaption(label19_, kNotPossible.toString());
  }

  const auto qdv_snd_cmd = library.Function<QdvSndCmdProc>("qdv_snd_cmd");
  if (qdv_snd_cmd == nullptr) {
    SetCaption(label14_, kNoCommandEntry.toString());
    // The timer hasn't been started on this path, so the port is given back here and not in
    // Timer1Timer.
    ps2_.End();
    return;
  }
  InterfaceRecord record(main_->InterfaceText(), /*check=*/true);
  CommandBuffer command{qdv::keyboard::kCommandPrefix, qdv::keyboard::kVersionString};
  SetCaption(label14_, kPleaseWait.toString());
  // The call below blocks the GUI thread, so the waiting text has to be painted now and not by a
  // later event.
  repaint();
  {
    LibraryCall call(main_);
    result = qdv_snd_cmd(&command.length, command.bytes.data(), record.data());
  }
  if (result != 0) {
    // On failure the library's message is read from the interface record that was passed in.
    SetCaption(label14_, record.text());
  } else {
    SetCaption(label14_, QString());
    // Only a serial port answers in the buffer; elsewhere the keyboard
    // types its answer into the focused Memo1.
    if (command.length != 0) {
      memo1_->hide();
      label23_->show();
      SetCaption(label23_, command.AnswerText());
    }
  }
  // Reached after success and failure alike, so a version command that was sent is followed by the
  // enable command. While Exit is disabled, reject ignores Escape and the title bar's close button
  // too.
  button2_->setEnabled(false);
  // The interval is given again because a retry in Timer1Timer leaves the shorter one set.
  timer1_->start(ScaledInterval(kTimer1Interval));
}

void TForm2::Timer1Timer() {
  if (main_->LibraryCallRunning()) {
    timer1_->start(ScaledInterval(kRetryInterval));  // F4 must not go out inside that call
    return;
  }
  // A hidden dialog needs no buttons or focus, but the keyboard must still be enabled and the port
  // released below.
  if (isVisible()) {
    button2_->setEnabled(true);
    button1_->setEnabled(true);
    memo1_->setFocus();
  }
  // Stopped before the library call, so no further timeout can follow from this round.
  timer1_->stop();
  SendEnableCommand();
  // Comes after the enable command, which still needs the port, and runs even when
  // SendEnableCommand returned early.
  ps2_.End();
}

// The keyboard enabled again (F4) through the interface text alone; nothing
// is shown of the outcome.
void TForm2::SendEnableCommand() {
  const platform::Module library = platform::Module::Load(kInterfaceLibrary);
  if (!library.ok()) return;
  const auto qdv_snd_cmd = library.Function<QdvSndCmdProc>("qdv_snd_cmd");
  if (qdv_snd_cmd == nullptr) return;
  InterfaceRecord record(main_->InterfaceText(), /*check=*/false);
  CommandBuffer command{qdv::keyboard::kEnable};
  // Declared last, so it is destroyed first: the end is announced while the buffers and the
  // library still exist.
  LibraryCall call(main_);
  qdv_snd_cmd(&command.length, command.bytes.data(), record.data());
}

void TForm2::reject() {
  // Hides without calling QDialog::reject, so no result is set and no finished signal is sent; the
  // same object is shown again by OpenCleared.
  if (button2_->isEnabled()) hide();  // a disabled Exit button presses nothing
}

void TForm2::CreateLog() {
  KdlLogFields fields;
  fields.date_time = LogDateTime();
  // Must stand in the order of Label6 to Label10, since the loop pairs both by index. The
  // assertion below checks the count, not the order.
  QString* versions[] = {&fields.kdl_version, &fields.qdvc32_version, &fields.qdvi32_version,
                         &fields.qdvfunc_version, &fields.qdvusb_version};
  static_assert(std::size(versions) == std::tuple_size_v<decltype(version_labels_)>);
  for (size_t i = 0; i < version_labels_.size(); ++i) *versions[i] = version_labels_[i]->text();
  fields.firmware_id = label13_->text();
  fields.checksum = label19_->text();
  fields.language = label27_->text();
  fields.length = label28_->text();
  const QString memo = memo1_->toPlainText();
  // Text in Memo1 wins. When it is empty, Label23 supplies the serial answer, or "-" if there was
  // none.
  fields.version_string = memo.isEmpty() ? label23_->text() : memo;
  fields.file_name = label20_->text();
  fields.file_checksum = label22_->text();
  fields.file_length = label21_->text();
  if (!WriteKdlLog(QLatin1String(kLogFileName), KdlLogText(fields))) {
    platform::ShowMessageBox({kErrorCaption.toString().toStdString(),
                              kCantCreateLog.toString().toStdString(),
                              platform::MessageButtons::kOk, platform::MessageIcon::kNone});
  }
}

}  // namespace kdl
