// The window program end to end in this process: the main window's
// commands and the information dialog against a virtual keyboard plugged
// into the host layer, the libraries loaded by name from the bin folder as
// kdl loads them, message boxes answered by script.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/keytable_format.h"
#include "kdl/kdl_info.h"
#include "kdl/kdl_unit.h"
#include "kdl/test_registry.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "platform/keyboard.h"
#include "platform/module.h"
#include "platform/scoped_test_config.h"
#include "platform/ui.h"
#include "vkbd/attachments.h"
#include "vkbd/virtual_keyboard.h"

namespace kdl {
namespace {

// How long a wait for something that comes on its own may take on a
// loaded machine before the test gives up; passing tests never wait it out.
constexpr int kPatienceMs = 30000;

const QString kGolden = QStringLiteral(QDV_EXAMPLES_DIR "/golden/");
const QString kExamples = QStringLiteral(QDV_EXAMPLES_DIR "/");

// The virtual back end without the process's default keyboard, and the
// Windows 2000/XP record behind the automatic choice of "AT".
constexpr char kQdvIni[] =
    "[hardware]\nbackend=virtual\n[vkbd]\nattach=no\n[system]\nplatform=NT\nmajor=5\n";

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The keyboard's 16-bit checksum of a keytable, as 4 hexadecimal digits.
QString ChecksumText(const QByteArray& image) {
  const uint16_t checksum = qdv::KeytableChecksum(
      std::span(reinterpret_cast<const uint8_t*>(image.constData()), image.size()));
  return QStringLiteral("%1").arg(checksum, 4, 16, QLatin1Char('0')).toUpper();
}

struct Box {
  std::string caption, text;
  platform::MessageButtons buttons;
  platform::MessageIcon icon;
};

// Counts the paint events of a widget.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int count() const { return count_; }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++count_;
    return false;
  }

 private:
  int count_ = 0;
};

// The fixture: a fresh current folder, a keyboard plugged in, the window.
class WindowFixture {
 public:
  WindowFixture() {
    platform::SetTimeScale(0.01);
    platform::ResetKeyboardInput();
    old_folder_ = QDir::currentPath();
    QDir::setCurrent(folder_.path());
    config_.emplace(kQdvIni);
    boxes_.emplace();
    Plug();
  }
  ~WindowFixture() {
    form_.reset();
    boxes_.reset();
    vkbd::Detach(&attached_);
    keyboard_.reset();
    platform::ResetKeyboardInput();
    config_.reset();
    QDir::setCurrent(old_folder_);
  }

  void Plug(vkbd::VirtualKeyboardConfig config = {}) {
    vkbd::Detach(&attached_);
    keyboard_ = std::make_shared<vkbd::VirtualKeyboard>(config);
    attached_ = vkbd::Attach(keyboard_);
  }
  void Unplug() { vkbd::Detach(&attached_); }

  QString Path(const QString& name) const { return folder_.filePath(name); }
  void Write(const QString& name, const QByteArray& bytes) {
    QFile file(Path(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  // A file under a name of bytes, as another program may have made it.
  void WriteBytesNamed(const QByteArray& name, const QByteArray& bytes) {
    const QByteArray path = QFile::encodeName(folder_.path()) + '/' + name;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())),
             static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  }
  bool ExistsBytesNamed(const QByteArray& name) const {
    struct stat info;
    return ::stat((QFile::encodeName(folder_.path()) + '/' + name).constData(), &info) == 0;
  }
  void CopyIn(const QString& from, const QString& as) {
    QFile::remove(Path(as));
    QVERIFY(QFile::copy(from, Path(as)));
  }

  // The window, shown and active, after kdl.ini was read. Create and Show
  // apart let a test listen before the automatic run's timer can start.
  void Open(const QByteArray& line = QByteArray()) {
    Create(line);
    Show();
  }
  void Create(const QByteArray& line = QByteArray()) {
    form_ = std::make_unique<TForm1>(SplitCommandLine(line.toStdString()));
  }
  void Show() {
    form_->show();
    form_->activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == form_.get(), kPatienceMs);
  }
  TForm1& form() { return *form_; }
  TForm2& info() { return *form_->InfoDialog(); }

  template <class W = QWidget>
  W* Main(const char* name) {
    return form_->findChild<W*>(QLatin1String(name));
  }
  template <class W = QLabel>
  W* Info(const char* name) {
    return info().findChild<W*>(QLatin1String(name));
  }

  void SetFile(const QString& name) { Main<QLineEdit>("Edit1")->setText(name); }
  void SetInterface(const QString& text) { Main<QComboBox>("ComboBox1")->setEditText(text); }
  void Click(const char* name) { QTest::mouseClick(Main<QPushButton>(name), Qt::LeftButton); }
  QString Status() { return Main<QStatusBar>("StatusBar1")->currentMessage(); }
  QString Title() const { return form_->ApplicationTitle(); }

  void Answer(int button) { boxes_->Answer(button); }
  std::vector<Box> Boxes() const {
    std::vector<Box> shown;
    for (const platform::MessageBoxRequest& r : boxes_->shown()) {
      shown.push_back({r.caption, r.text, r.buttons, r.icon});
    }
    return shown;
  }

  std::vector<uint8_t> Memory() {
    std::vector<uint8_t> memory;
    keyboard_->WithFirmware([&](vkbd::Firmware& firmware) {
      const auto bytes = firmware.memory().bytes();
      memory.assign(bytes.begin(), bytes.end());
    });
    return memory;
  }
  std::vector<uint8_t> Received() { return keyboard_->TakeReceivedBytes(); }

  // The keyboard holds `image` from address 4 on.
  bool HoldsKeytable(const QByteArray& image) {
    const std::vector<uint8_t> memory = Memory();
    if (image.size() < 8 || static_cast<size_t>(image.size()) > memory.size()) return false;
    for (qsizetype i = 4; i < image.size(); ++i) {
      if (memory[static_cast<size_t>(i)] != static_cast<uint8_t>(image[i])) return false;
    }
    return true;
  }

  // Double click on the picture: the information dialog opens; typed text
  // reaches it once it is the active window.
  void OpenInfo() {
    QTest::mouseDClick(Main("Image1"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == &info(), kPatienceMs);
  }

 private:
  QTemporaryDir folder_;
  QString old_folder_;
  std::optional<platform::ScopedTestConfig> config_;
  std::shared_ptr<vkbd::VirtualKeyboard> keyboard_;
  vkbd::AttachedHardware attached_;
  std::optional<platform::ScriptedMessageBoxes> boxes_;
  std::unique_ptr<TForm1> form_;
};

const QByteArray kBadSource = "TYPE VB22\nLANG US\nA01 \"7\"\nZ99 \"no such key\"\n";

class KdlWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { fixture_.emplace(); }
  void cleanup() { fixture_.reset(); }

  // keys.qdf compiles into keys.qdv beside it; the field follows and only
  // download (and upload) are enabled.
  void CompileSwitchesToTheKeytable() {
    WindowFixture& f = *fixture_;
    f.CopyIn(kExamples + QStringLiteral("pos_vb22.qdf"), QStringLiteral("keys.qdf"));
    f.Open();
    f.SetFile(QStringLiteral("keys.qdf"));
    f.Click("Button1");
    QCOMPARE(f.Status(), QStringLiteral(" No errors!"));
    QCOMPARE(f.Main<QLineEdit>("Edit1")->text(), QStringLiteral("keys.qdv"));
    QVERIFY(!f.Main("Button1")->isEnabled());
    QVERIFY(f.Main("Button2")->isEnabled());
    QVERIFY(f.Main("Button3")->isEnabled());
    QCOMPARE(ReadAll(f.Path(QStringLiteral("keys.qdv"))),
             ReadAll(kGolden + QStringLiteral("pos_vb22.qdv")));
    QCOMPARE(ReadAll(f.Path(QStringLiteral("qdvc.out"))), QByteArray("OK\n"));
    QVERIFY(f.Boxes().empty());
    QVERIFY(QApplication::overrideCursor() == nullptr);
    QVERIFY(f.Main("ProgressBar1")->isHidden());
    QVERIFY(!f.Main("StatusBar1")->isHidden());
  }

  // A source with errors: the status and the question, and Autoload gone.
  void CompileErrorAsksToViewTheListing() {
    WindowFixture& f = *fixture_;
    f.Write(QStringLiteral("bad.qdf"), kBadSource);
    f.Open();
    f.SetFile(QStringLiteral("bad.qdf"));
    f.form().Settings().autoload = 1;
    f.Answer(platform::kIdNo);
    f.Click("Button1");
    QCOMPARE(f.Status(), QStringLiteral(" Error (1)!"));
    QCOMPARE(f.form().Settings().autoload, 0);
    QCOMPARE(f.Main<QLineEdit>("Edit1")->text(), QStringLiteral("bad.qdf"));
    const std::vector<Box> boxes = f.Boxes();
    QCOMPARE(boxes.size(), size_t{1});
    QCOMPARE(boxes[0].caption, std::string("Compiler error(s)"));
    QCOMPARE(boxes[0].text, std::string("Errorcode: 1\nView error output file?"));
    QCOMPARE(boxes[0].buttons, platform::MessageButtons::kYesNo);
    QCOMPARE(boxes[0].icon, platform::MessageIcon::kWarning);
    QVERIFY(ReadAll(f.Path(QStringLiteral("qdvc.out"))).contains("ERROR (line 4)"));
  }

  // A listing that cannot be created is the compiler's -3; with no viewer
  // to start, Yes brings the "Notepad not found!" box.
  void CompileWithoutListingAndWithoutViewer() {
    WindowFixture& f = *fixture_;
    f.CopyIn(kExamples + QStringLiteral("pos_vb22.qdf"), QStringLiteral("keys.qdf"));
    QVERIFY(QDir(f.Path(QString())).mkdir(QStringLiteral("qdvc.out")));
    const QByteArray old_path = qgetenv("PATH");
    qputenv("PATH", f.Path(QStringLiteral("no-programs")).toLocal8Bit());
    f.Open();
    f.SetFile(QStringLiteral("keys.qdf"));
    f.Answer(platform::kIdYes);
    f.Click("Button1");
    qputenv("PATH", old_path);
    QCOMPARE(f.Status(), QStringLiteral(" Error (3)!"));
    const std::vector<Box> boxes = f.Boxes();
    QCOMPARE(boxes.size(), size_t{2});
    QCOMPARE(boxes[0].text, std::string("Errorcode: 3\nView error output file?"));
    QCOMPARE(boxes[1].caption, std::string("Error"));
    QCOMPARE(boxes[1].text, std::string("Notepad not found!"));
    QCOMPARE(boxes[1].buttons, platform::MessageButtons::kOk);
    QCOMPARE(boxes[1].icon, platform::MessageIcon::kError);
  }

  // The download: the question, the keyboard's memory, the progress bar
  // moved by ProgressProc while the commands are disabled, the result text.
  void DownloadWritesTheKeyboard() {
    WindowFixture& f = *fixture_;
    f.CopyIn(kGolden + QStringLiteral("pos_vb22.qdv"), QStringLiteral("keys.qdv"));
    const QByteArray image = ReadAll(f.Path(QStringLiteral("keys.qdv")));
    f.Open();
    f.SetFile(QStringLiteral("keys.qdv"));
    // While the library works: the bar moves, the window is painted, the
    // commands are disabled and a click, the close box or the picture's
    // double click starts nothing.
    std::vector<int> progress;
    bool disabled_throughout = true;
    bool refused_throughout = true;
    PaintCounter paints(f.Main("ProgressBar1"));
    int painted_early = 0;  // before anything of the test's own processed events
    QObject::connect(
        f.Main<QProgressBar>("ProgressBar1"), &QProgressBar::valueChanged, [&](int value) {
          progress.push_back(value);
          disabled_throughout = disabled_throughout && !f.Main("Button2")->isEnabled() &&
                                !f.Main("Button4")->isEnabled() && !f.Main("Edit1")->isEnabled() &&
                                f.Main("StatusBar1")->isHidden() &&
                                QApplication::overrideCursor() != nullptr;
          // 0 from busy-on, then the library's first report.
          if (progress.size() == 3) painted_early = paints.count();
          if (value == 50 || progress.size() == 3) {
            QTest::mouseClick(f.Main<QPushButton>("Button2"), Qt::LeftButton);
            f.form().DownloadOrRefresh();
            refused_throughout = refused_throughout && !f.form().close();
            f.form().Image1DblClick();
            refused_throughout = refused_throughout && !f.info().isVisible();
          }
        });
    f.Answer(platform::kIdYes);
    f.Click("Button2");
    QVERIFY(refused_throughout);
    QVERIFY2(painted_early > 0, "the progress bar was not painted during the transfer");
    QCOMPARE(f.Boxes().size(), size_t{1});  // no second download asked its question
    QVERIFY2(f.HoldsKeytable(image), "the keyboard's memory differs from the file");
    QCOMPARE(f.Status(), QStringLiteral(" %1 bytes sent and checksum %2 verified")
                             .arg(image.size())
                             .arg(ChecksumText(image)));
    QVERIFY(progress.size() > 2);
    QCOMPARE(progress.back(), 100);
    QVERIFY(disabled_throughout);
    QVERIFY(f.Main("Button2")->isEnabled());
    QVERIFY(QApplication::overrideCursor() == nullptr);
    const std::vector<Box> boxes = f.Boxes();
    QCOMPARE(boxes.size(), size_t{1});
    QCOMPARE(boxes[0].caption, std::string("Download keytable"));
    QCOMPARE(boxes[0].text, std::string("Don't use mouse or keyboard at download!\n\nDownload "
                                        "overwrites the actual key assignment\ntable. Continue ?"));
  }

  void DownloadResults_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("keyboard");
    QTest::addColumn<QString>("status");
    QTest::newRow("no such file") << QStringLiteral("missing.qdv") << true
                                  << QStringLiteral(" Err: qdv file not found (-07h)");
    QTest::newRow("a source named .qdv") << QStringLiteral("source.qdv") << true
                                         << QStringLiteral(" Err: qdv fileformat invalid (-06h)");
  }
  void DownloadResults() {
    QFETCH(QString, file);
    WindowFixture& f = *fixture_;
    f.Write(QStringLiteral("source.qdv"), kBadSource.repeated(20));
    f.Open();
    f.SetFile(file);
    f.form().Settings().autoload = 1;  // no question
    f.Click("Button2");
    QTEST(f.Status(), "status");
    QCOMPARE(f.form().Settings().autoload, 0);
    QVERIFY(f.Boxes().empty());
  }

  // Anything but Yes: nothing goes to the keyboard, Autoload is gone.
  void DownloadAborted() {
    WindowFixture& f = *fixture_;
    f.CopyIn(kGolden + QStringLiteral("pos_vb22.qdv"), QStringLiteral("keys.qdv"));
    f.Open();
    f.SetFile(QStringLiteral("keys.qdv"));
    f.Received();
    f.Answer(platform::kIdNo);
    f.Click("Button2");
    QCOMPARE(f.Status(), QStringLiteral(" Download aborted!"));
    QVERIFY(f.Received().empty());
  }

  // RefreshMemory makes the download button a refresh: its own question,
  // " Download aborted!" on No, and on Yes both values reach qdv_refresh.
  void RefreshAsksAndFills() {
    WindowFixture& f = *fixture_;
    f.CopyIn(kGolden + QStringLiteral("pos_vb22.qdv"), QStringLiteral("keys.qdv"));
    const QByteArray image = ReadAll(f.Path(QStringLiteral("keys.qdv")));
    const int end = static_cast<int>(image.size()) + 200;
    f.Write(QStringLiteral("kdl.ini"),
            QStringLiteral("[KDL]\nRefreshMemory=%1\nRefreshValue=0x1A5\n").arg(end).toLatin1());
    f.Open();
    f.SetFile(QStringLiteral("keys.qdv"));
    QCOMPARE(f.form().Settings().refresh_value, uint8_t{0xA5});
    f.Answer(platform::kIdNo);
    f.Click("Button2");
    QCOMPARE(f.Status(), QStringLiteral(" Download aborted!"));
    QCOMPARE(f.Boxes().back().caption, std::string("Refresh keytable"));
    QCOMPARE(f.Boxes().back().text,
             std::string("Don't use mouse or keyboard at refresh!\n\nRefresh overwrites the "
                         "actual key assignment\ntable. Continue ?"));

    f.Answer(platform::kIdYes);
    f.Click("Button2");
    QVERIFY(f.HoldsKeytable(image));
    const std::vector<uint8_t> memory = f.Memory();
    for (int a = static_cast<int>(image.size()) + 8; a < end; ++a) {
      QCOMPARE(memory[static_cast<size_t>(a)], uint8_t{0xA5});
    }
  }

  // With Autoload set the download asks nothing, the upload asks as ever.
  void AutoloadSuppressesOnlyTheDownloadQuestion() {
    WindowFixture& f = *fixture_;
    f.CopyIn(kGolden + QStringLiteral("pos_vb22.qdv"), QStringLiteral("keys.qdv"));
    const QByteArray image = ReadAll(f.Path(QStringLiteral("keys.qdv")));
    f.Write(QStringLiteral("kdl.ini"), "[UPLOAD]\nUPLOAD=1\n");
    f.Open();
    f.form().Settings().autoload = 1;
    f.SetFile(QStringLiteral("keys.qdv"));
    f.Click("Button2");
    QVERIFY(f.Boxes().empty());
    QVERIFY(f.HoldsKeytable(image));
    QCOMPARE(f.form().Settings().autoload, 1);

    f.Answer(platform::kIdYes);
    f.Answer(platform::kIdYes);
    f.Click("Button3");
    QCOMPARE(f.Boxes().size(), size_t{2});
    QCOMPARE(f.Boxes()[0].caption, std::string("File exist"));
    QCOMPARE(f.Boxes()[0].text, std::string("Overwrite 'keys.qdv'?"));
    QCOMPARE(f.Boxes()[1].caption, std::string("Upload ketable"));
    QCOMPARE(f.Status(), QStringLiteral(" %1 Bytes read!").arg(image.size()));
    QCOMPARE(ReadAll(f.Path(QStringLiteral("keys.qdv"))), image);
    QCOMPARE(f.form().Settings().autoload, 1);
  }

  // The upload into a new file asks once; No to the overwrite keeps a file.
  void UploadReadsTheKeyboard() {
    WindowFixture& f = *fixture_;
    f.CopyIn(kGolden + QStringLiteral("lang_gr.qdv"), QStringLiteral("gr.qdv"));
    const QByteArray image = ReadAll(f.Path(QStringLiteral("gr.qdv")));
    f.Write(QStringLiteral("kdl.ini"), "[Version3]\nUPLOAD=1\n");
    f.Open();
    f.SetFile(QStringLiteral("gr.qdv"));
    f.Answer(platform::kIdYes);
    f.Click("Button2");
    QVERIFY(f.HoldsKeytable(image));

    f.SetFile(f.Path(QStringLiteral("back.qdv")));
    f.Answer(platform::kIdYes);
    f.Click("Button3");
    QCOMPARE(f.Boxes().back().caption, std::string("Upload ketable"));
    QVERIFY(f.Boxes().back().text.find("will be saved in \"back.qdv\".") != std::string::npos);
    QCOMPARE(f.Status(), QStringLiteral(" %1 Bytes read!").arg(image.size()));
    QCOMPARE(ReadAll(f.Path(QStringLiteral("back.qdv"))), image);

    f.Write(QStringLiteral("back.qdv"), "keep me");
    f.Answer(platform::kIdNo);
    f.Click("Button3");
    QCOMPARE(f.Status(), QStringLiteral(" Upload aborted!"));
    QCOMPARE(ReadAll(f.Path(QStringLiteral("back.qdv"))), QByteArray("keep me"));
  }

  // A folder, or a FIFO, of the name: refused before any question and
  // before anything goes to the keyboard.
  void UploadRefusesWhatIsNotAFile_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("status");
    QTest::newRow("a folder") << QStringLiteral("folder")
                              << QStringLiteral(" Upload refused: 'back.qdv' is a folder!");
    QTest::newRow("a FIFO") << QStringLiteral("fifo")
                            << QStringLiteral(" Upload refused: 'back.qdv' is not a file (FIFO)!");
  }
  void UploadRefusesWhatIsNotAFile() {
    QFETCH(QString, kind);
    WindowFixture& f = *fixture_;
    if (kind == QLatin1String("folder")) {
      QVERIFY(QDir(f.Path(QString())).mkdir(QStringLiteral("back.qdv")));
    } else {
      QCOMPARE(mkfifo(QFile::encodeName(f.Path(QStringLiteral("back.qdv"))).constData(), 0600), 0);
    }
    f.Write(QStringLiteral("kdl.ini"), "[UPLOAD]\nUPLOAD=1\n");
    f.Open();
    f.SetFile(QStringLiteral("back.qdv"));
    f.Received();
    f.Answer(platform::kIdYes);
    f.Answer(platform::kIdYes);
    f.Click("Button3");
    QTEST(f.Status(), "status");
    QVERIFY(f.Boxes().empty());
    QVERIFY(f.Received().empty());
  }

  // A name from kdl.ini or the command line in the Windows code page (as an
  // old kdl.ini holds it) or in UTF-8 shows as its characters, and the
  // commands and the dialog find the file under its own bytes.
  void NamesInTheWindowsCodePage_data() {
    QTest::addColumn<QByteArray>("name");  // the bytes on disk
    QTest::addColumn<bool>("from_settings");
    QTest::addColumn<QString>("shown");
    QTest::newRow("Latin-1 in kdl.ini")
        << QByteArray("K\xFChl.qdv") << true << QStringLiteral("K\u00FChl.qdv");
    QTest::newRow("Latin-1 on the command line")
        << QByteArray("K\xFChl.qdv") << false << QStringLiteral("K\u00FChl.qdv");
    QTest::newRow("Windows-1252 beyond Latin-1")
        << QByteArray("Preis\x80\x96neu.qdv") << true << QStringLiteral("Preis\u20AC\u2013neu.qdv");
    QTest::newRow("UTF-8 stays UTF-8")
        << QByteArray("K\xC3\xBChl.qdv") << true << QStringLiteral("K\u00FChl.qdv");
  }
  void NamesInTheWindowsCodePage() {
    QFETCH(QByteArray, name);
    QFETCH(bool, from_settings);
    WindowFixture& f = *fixture_;
    const QByteArray image = ReadAll(kGolden + QStringLiteral("pos_vb22.qdv"));
    f.WriteBytesNamed(name, image);
    if (from_settings) {
      f.Write(QStringLiteral("kdl.ini"), "[KDL]\nFile=" + name + "\nInterface=AT\n");
      f.Open();
    } else {
      f.Open("/AT " + name);
    }
    QTEST(f.Main<QLineEdit>("Edit1")->text(), "shown");
    f.Answer(platform::kIdYes);
    f.Click("Button2");
    QVERIFY2(f.HoldsKeytable(image), qPrintable(f.Status()));
    f.OpenInfo();
    QTEST(f.Info("Label20")->text(), "shown");
    QCOMPARE(f.Info("Label21")->text(), QStringLiteral("%1 Byte").arg(image.size()));
  }

  // A source named in Latin-1 compiles beside itself, and the keytable the
  // field then names is the one the compiler wrote.
  void CompileOfASourceNamedInLatin1() {
    WindowFixture& f = *fixture_;
    f.WriteBytesNamed("K\xFChl.qdf", ReadAll(kExamples + QStringLiteral("pos_vb22.qdf")));
    f.Open("/AT K\xFChl.qdf");
    QCOMPARE(f.Main<QLineEdit>("Edit1")->text(), QStringLiteral("K\u00FChl.qdf"));
    f.Click("Button1");
    QCOMPARE(f.Status(), QStringLiteral(" No errors!"));
    QVERIFY(f.ExistsBytesNamed("K\xFChl.qdv"));
    QCOMPARE(f.Main<QLineEdit>("Edit1")->text(), QStringLiteral("K\u00FChl.qdv"));
    f.Answer(platform::kIdYes);
    f.Click("Button2");
    QVERIFY2(f.HoldsKeytable(ReadAll(kGolden + QStringLiteral("pos_vb22.qdv"))),
             qPrintable(f.Status()));
  }

  // The automatic run on a binary keytable: no compile, no question, the
  // end of the program.
  void AutomaticRunOfAKeytable() {
    WindowFixture& f = *fixture_;
    f.CopyIn(kGolden + QStringLiteral("pos_vb22.qdv"), QStringLiteral("keys.QDV"));
    f.Write(QStringLiteral("kdl.ini"), "[AUTOLOAD]\nAUTOLOAD=1\n[FILE]\nFILE=keys.QDV\n");
    QStringList titles;
    f.Create();
    QSignalSpy ended(&f.form(), &TForm1::terminateRequested);
    QObject listening;  // the connection ends with the test
    QStringList captions;  // the caption, whenever the title changed
    QObject::connect(&f.form(), &QWidget::windowIconTextChanged, &listening, [&] {
      titles << f.Title();
      captions << f.form().windowTitle() << f.form().windowHandle()->title();
    });
    QCOMPARE(f.Title(), QStringLiteral("KDL Download Utility"));
    f.Show();
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, kPatienceMs);
    QCOMPARE(titles, QStringList({"KDL [auto]", "KDL [Compile]", "KDL [Download]", "KDL [Ready]"}));
    // The caption stays, and Qt has no display name to add to any title.
    QCOMPARE(captions, QStringList(8, QStringLiteral("KDL Download Utility ")));
    QCOMPARE(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
    QVERIFY(f.Boxes().empty());
    QVERIFY(f.HoldsKeytable(ReadAll(f.Path(QStringLiteral("keys.QDV")))));
  }

  // A compile error stops the run: its question is asked, the window stays
  // open with the error, and the next manual download asks again.
  void AutomaticRunStopsOnACompileError() {
    WindowFixture& f = *fixture_;
    f.Write(QStringLiteral("bad.qdf"), kBadSource);
    f.Write(QStringLiteral("kdl.ini"), "[KDL]\nAutoload=1\nFile=bad.qdf\n");
    f.Answer(platform::kIdNo);
    f.Create();
    QSignalSpy ended(&f.form(), &TForm1::terminateRequested);
    f.Show();
    QTRY_COMPARE_WITH_TIMEOUT(f.Title(), QStringLiteral("KDL [Download]"), kPatienceMs);
    QCOMPARE(f.Status(), QStringLiteral(" Error (1)!"));
    QCOMPARE(f.Boxes().size(), size_t{1});
    QCOMPARE(f.Boxes()[0].caption, std::string("Compiler error(s)"));
    QTest::qWait(50);
    QCOMPARE(ended.count(), 0);
    QVERIFY(f.form().isVisible());
    QVERIFY(!f.Main<QTimer>("Timer1")->isActive());

    f.CopyIn(kGolden + QStringLiteral("pos_vb22.qdv"), QStringLiteral("keys.qdv"));
    f.SetFile(QStringLiteral("keys.qdv"));
    f.Answer(platform::kIdNo);
    f.Click("Button2");
    QCOMPARE(f.Boxes().size(), size_t{2});
    QCOMPARE(f.Boxes()[1].caption, std::string("Download keytable"));
  }

  // A failing download stops it too, with the download's own text.
  void AutomaticRunStopsOnAFailedDownload() {
    WindowFixture& f = *fixture_;
    f.CopyIn(kExamples + QStringLiteral("pos_vb22.qdf"), QStringLiteral("keys.qdf"));
    f.Write(QStringLiteral("kdl.ini"), "[KDL]\nAutoload=1\nFile=keys.qdf\nInterface=PS2\n");
    f.Create();
    QSignalSpy ended(&f.form(), &TForm1::terminateRequested);
    f.Show();
    QTRY_COMPARE_WITH_TIMEOUT(f.Title(), QStringLiteral("KDL [Download]"), kPatienceMs);
    QCOMPARE(f.Status(), QStringLiteral(" Err: Unknown interface! (-0Ah)"));
    QCOMPARE(f.Main<QLineEdit>("Edit1")->text(), QStringLiteral("keys.qdv"));
    QCOMPARE(ended.count(), 0);
    QCOMPARE(f.form().Settings().autoload, 0);
  }

  // The dialog opens cleared and shows the versions and the file's facts.
  void InformationDialogOpensOnTheVersionsAndTheFile() {
    WindowFixture& f = *fixture_;
    f.CopyIn(kGolden + QStringLiteral("pos_vb22.qdv"), QStringLiteral("keys.qdv"));
    const QByteArray image = ReadAll(f.Path(QStringLiteral("keys.qdv")));
    f.Open();
    f.SetFile(QStringLiteral("keys.qdv"));
    f.OpenInfo();
    QVERIFY(f.info().isVisible());
    QCOMPARE(f.info().windowTitle(), QStringLiteral("KDL Info"));
    QCOMPARE(f.info().size(), QSize(353, 412));
    // Label10 is the USB transport library's, read through its record of
    // code page 04B0.
    for (const char* label : {"Label6", "Label7", "Label8", "Label9", "Label10"}) {
      QCOMPARE(f.Info(label)->text(), QStringLiteral(QDV_FILE_VERSION));
    }
    QCOMPARE(f.Info("Label20")->text(), QStringLiteral("keys.qdv"));
    QCOMPARE(f.Info("Label21")->text(), QStringLiteral("%1 Byte").arg(image.size()));
    const uint32_t sum = qdv::KeytableByteSum(
        std::span(reinterpret_cast<const uint8_t*>(image.constData()), image.size()));
    QCOMPARE(f.Info("Label22")->text(),
             QStringLiteral("%1").arg(sum, 4, 16, QLatin1Char('0')).toUpper() + QLatin1Char('h'));
    for (const char* label : {"Label13", "Label19", "Label14", "Label23", "Label27", "Label28"}) {
      QCOMPARE(f.Info(label)->text(), QStringLiteral("-"));
    }
    QVERIFY(f.Info<QPushButton>("Button1")->isEnabled());
    QVERIFY(f.Info<QPushButton>("Button2")->isEnabled());

    f.SetFile(QStringLiteral("missing.qdv"));
    f.OpenInfo();
    QCOMPARE(f.Info("Label20")->text(), QStringLiteral("not available!"));
    QCOMPARE(f.Info("Label21")->text(), QStringLiteral("-"));
  }

  // Refresh on the PS/2 path: the header decoded, the version string typed
  // into Memo1, 10 seconds (scaled) of disabled buttons, then F4; and the
  // log with all of it.
  void RefreshReadsTheKeyboardAndTheLogHoldsIt() {
    WindowFixture& f = *fixture_;
    f.CopyIn(kGolden + QStringLiteral("pos_vb22.qdv"), QStringLiteral("keys.qdv"));
    const QByteArray image = ReadAll(f.Path(QStringLiteral("keys.qdv")));
    f.Open();
    f.SetFile(QStringLiteral("keys.qdv"));
    f.Answer(platform::kIdYes);
    f.Click("Button2");
    QVERIFY(f.HoldsKeytable(image));
    f.OpenInfo();
    f.Received();
    QTest::mouseClick(f.Info<QPushButton>("Button1"), Qt::LeftButton);
    QCOMPARE(f.Info("Label13")->text(), QStringLiteral("0322h"));
    QCOMPARE(f.Info("Label27")->text().left(4), QStringLiteral("US ("));
    QCOMPARE(f.Info("Label28")->text(), QStringLiteral("%1 Byte").arg(image.size()));
    QCOMPARE(f.Info("Label19")->text(), ChecksumText(image) + QLatin1Char('h'));
    QCOMPARE(f.Info("Label14")->text(), QString());
    QTRY_COMPARE_WITH_TIMEOUT(f.Info<QPlainTextEdit>("Memo1")->toPlainText(),
                              QStringLiteral("QDV VKBD V1.00"), kPatienceMs);
    QVERIFY(f.Info<QPlainTextEdit>("Memo1")->isVisible());
    QVERIFY(!f.Info<QPushButton>("Button1")->isEnabled());
    QVERIFY(!f.Info<QPushButton>("Button2")->isEnabled());
    QVERIFY(f.Info<QTimer>("Timer1")->isActive());
    QTest::keyClick(&f.info(), Qt::Key_Escape);  // Exit is disabled: nothing happens
    QVERIFY(f.info().isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(f.Info<QPushButton>("Button2")->isEnabled(), kPatienceMs);
    QVERIFY(f.Info<QPushButton>("Button1")->isEnabled());
    QVERIFY(!f.Info<QTimer>("Timer1")->isActive());
    const std::vector<uint8_t> sent = f.Received();
    QVERIFY(!sent.empty());
    QCOMPARE(sent.back(), uint8_t{0xF4});

    QTest::mouseClick(f.Info<QPushButton>("Button3"), Qt::LeftButton);
    const QStringList lines =
        QString::fromUtf8(ReadAll(f.Path(QStringLiteral("kdl.log")))).split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 21);
    QVERIFY(lines[0].startsWith(QStringLiteral("KDL Logfile - ")));
    QCOMPARE(lines[3], QStringLiteral("Kdl.exe: " QDV_FILE_VERSION));
    QCOMPARE(lines[9], QStringLiteral("Firmware-ID: 0322h"));
    QCOMPARE(lines[12], QStringLiteral("Length: %1 Byte").arg(image.size()));
    QCOMPARE(lines[13], QStringLiteral("Version String:"));
    QCOMPARE(lines[14], QStringLiteral(" QDV VKBD V1.00"));
    QCOMPARE(lines[16], QStringLiteral("Filename: keys.qdv"));
    QCOMPARE(lines[17], QStringLiteral("Checksum: ") + f.Info("Label22")->text());
    QCOMPARE(lines[18], QStringLiteral("Length: %1 Byte").arg(image.size()));
  }

  // The dialog's interval may end while a download runs: the keyboard is
  // enabled (F4) only once the download is over, not in the middle of it.
  void EnableCommandWaitsForARunningDownload() {
    WindowFixture& f = *fixture_;
    f.CopyIn(kGolden + QStringLiteral("large_vg37.qdv"), QStringLiteral("keys.qdv"));
    const QByteArray image = ReadAll(f.Path(QStringLiteral("keys.qdv")));
    f.Open();
    f.SetFile(QStringLiteral("keys.qdv"));
    f.OpenInfo();
    QTest::mouseClick(f.Info<QPushButton>("Button1"), Qt::LeftButton);
    QVERIFY(f.Info<QTimer>("Timer1")->isActive());
    f.Received();
    bool timer_came_during_the_download = false;
    QObject::connect(f.Main<QProgressBar>("ProgressBar1"), &QProgressBar::valueChanged,
                     [&] { QTest::qWait(f.Info<QTimer>("Timer1")->interval() / 4 + 1); });
    QObject::connect(f.Info<QTimer>("Timer1"), &QTimer::timeout,
                     [&] { timer_came_during_the_download |= f.form().LibraryCallRunning(); });
    f.Answer(platform::kIdYes);
    f.Click("Button2");
    QVERIFY(f.HoldsKeytable(image));
    QVERIFY(timer_came_during_the_download);
    QTRY_VERIFY_WITH_TIMEOUT(f.Info<QPushButton>("Button2")->isEnabled(), kPatienceMs);
    const std::vector<uint8_t> sent = f.Received();
    QVERIFY(sent.size() > static_cast<size_t>(image.size()));
    QCOMPARE(sent.back(), uint8_t{0xF4});
    QVERIFY(f.form().InfoDialog()->findChild<QTimer*>(QStringLiteral("Timer1"))->isActive() ==
            false);
  }

  // Tab in Memo1 moves the focus on, as in every other field; no tab
  // character lands in the memo, nor in the log's version string.
  void TabLeavesMemo1() {
    WindowFixture& f = *fixture_;
    f.Open();
    f.OpenInfo();
    auto* memo = f.Info<QPlainTextEdit>("Memo1");
    memo->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(memo->hasFocus(), kPatienceMs);
    QTest::keyClicks(memo, QStringLiteral("V1"));
    QTest::keyClick(memo, Qt::Key_Tab);
    QVERIFY(!memo->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QVERIFY(memo->hasFocus());
    QTest::keyClick(memo, Qt::Key_Tab, Qt::ShiftModifier);
    QVERIFY(!memo->hasFocus());
    QCOMPARE(memo->toPlainText(), QStringLiteral("V1"));
    QTest::mouseClick(f.Info<QPushButton>("Button3"), Qt::LeftButton);
    const QByteArray log = ReadAll(f.Path(QStringLiteral("kdl.log")));
    QVERIFY(log.contains("\nVersion String:\n V1\nFile Info"));
    QVERIFY(!log.contains('\t'));
  }

  // A log that can't be created: the box, and nothing written.
  void LogThatCannotBeCreatedSaysSo() {
    WindowFixture& f = *fixture_;
    QVERIFY(QDir(f.Path(QString())).mkdir(QStringLiteral("kdl.log")));
    f.Open();
    f.OpenInfo();
    QTest::mouseClick(f.Info<QPushButton>("Button3"), Qt::LeftButton);
    const std::vector<Box> boxes = f.Boxes();
    QCOMPARE(boxes.size(), size_t{1});
    QCOMPARE(boxes[0].caption, std::string("Error"));
    QCOMPARE(boxes[0].text, std::string("Can't create kdl.log."));
    QCOMPARE(boxes[0].buttons, platform::MessageButtons::kOk);
  }

  // On a serial port the answer comes back in the buffer: Label23 shows it
  // and the log takes it from there.
  void RefreshOnASerialPortAnswersInLabel23() {
    WindowFixture& f = *fixture_;
    vkbd::VirtualKeyboardConfig config;
    config.version = "POS 4.2 TEST";
    f.Plug(config);
    f.Open();
    f.SetInterface(QStringLiteral("COM1"));
    f.OpenInfo();
    QTest::mouseClick(f.Info<QPushButton>("Button1"), Qt::LeftButton);
    QVERIFY(f.Info<QPlainTextEdit>("Memo1")->isHidden());
    QVERIFY(f.Info("Label23")->isVisible());
    QCOMPARE(f.Info("Label23")->text(), QStringLiteral("POS 4.2 TEST"));
    QCOMPARE(f.Info("Label13")->text(), QStringLiteral("0322h"));
    QTest::mouseClick(f.Info<QPushButton>("Button3"), Qt::LeftButton);
    const QByteArray log = ReadAll(f.Path(QStringLiteral("kdl.log")));
    QVERIFY(log.contains("\nVersion String:\n POS 4.2 TEST\nFile Info"));
  }

  // No keyboard: the header can't be read, the command is still sent and
  // its failure shown; the log then holds the dialog's texts as they are.
  void RefreshWithoutAKeyboard() {
    WindowFixture& f = *fixture_;
    f.Unplug();
    f.Open();
    f.SetInterface(QStringLiteral("COM2:9600,N,8"));
    f.OpenInfo();
    QTest::mouseClick(f.Info<QPushButton>("Button3"), Qt::LeftButton);
    QByteArray log = ReadAll(f.Path(QStringLiteral("kdl.log")));
    QVERIFY(
        log.contains("\nFirmware-ID: -\nChecksum: -\nLanguage: -\nLength: -\n"
                     "Version String:\n -\nFile Info"));
    QTest::mouseClick(f.Info<QPushButton>("Button1"), Qt::LeftButton);
    QCOMPARE(f.Info("Label13")->text(), QStringLiteral(" not possible!"));
    QCOMPARE(f.Info("Label19")->text(), QStringLiteral(" not possible!"));
    QCOMPARE(f.Info("Label27")->text(), QStringLiteral("-"));
    QVERIFY(f.Info("Label14")->text() != QStringLiteral("-"));
    QVERIFY(!f.Info("Label14")->text().isEmpty());
    QVERIFY(!f.Info<QPushButton>("Button2")->isEnabled());  // waiting all the same
  }

 private:
  std::optional<WindowFixture> fixture_;
};

KDL_TEST_CLASS(KdlWindowTest);

// Keys typed from outside: `qdv-vkbd type` reaches the keyboard the host
// layer plugged into this process at its first look for hardware, through
// its control socket, and the keys no hook takes arrive in the focused
// field. Its own class, so its own process: one that plugged a keyboard of
// its own never gets the default one.
class KdlKeysFromOutsideTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    platform::SetTimeScale(0.01);
    QDir::setCurrent(folder_.path());
    const QByteArray ini = "[hardware]\nbackend=virtual\n[vkbd]\nstate=" +
                           QFile::encodeName(folder_.filePath(QStringLiteral("vkbd.state"))) +
                           "\n[system]\nplatform=NT\nmajor=5\n";
    config_.emplace(ini.toStdString());
  }
  void cleanup() {
    form_.reset();
    config_.reset();
  }

  void TypedKeysReachTheFocusedField() {
    form_ = std::make_unique<TForm1>(SplitCommandLine(std::string()));
    form_->show();
    form_->activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == form_.get(), kPatienceMs);
    auto* field = form_->findChild<QLineEdit*>(QStringLiteral("Edit1"));
    field->clear();
    field->setFocus();
    uint8_t status = 0;
    QVERIFY(platform::ReadControllerPort(0x64, &status));  // plugs the keyboard in

    QProcess vkbd;
    vkbd.setProcessChannelMode(QProcess::MergedChannels);
    vkbd.start(QStringLiteral(QDV_VKBD_PROGRAM),
               {QStringLiteral("type"), QStringLiteral("--pid"),
                QString::number(QCoreApplication::applicationPid()),
                QStringLiteral("Till 7/B-12.qdv")});
    QVERIFY(vkbd.waitForStarted(kPatienceMs));
    QTRY_COMPARE_WITH_TIMEOUT(field->text(), QStringLiteral("Till 7/B-12.qdv"), kPatienceMs);
    QTRY_COMPARE_WITH_TIMEOUT(vkbd.state(), QProcess::NotRunning, kPatienceMs);
    QCOMPARE(vkbd.exitCode(), 0);
    QVERIFY2(vkbd.readAll().isEmpty(), "a typed text is done without a note");
    // The button rule saw the keys as it sees a user's: a keytable's name
    // enables Download, not Compile.
    QVERIFY(form_->findChild<QPushButton*>(QStringLiteral("Button2"))->isEnabled());
    QVERIFY(!form_->findChild<QPushButton*>(QStringLiteral("Button1"))->isEnabled());
  }

 private:
  QTemporaryDir folder_;
  std::optional<platform::ScopedTestConfig> config_;
  std::unique_ptr<TForm1> form_;
};

KDL_TEST_CLASS(KdlKeysFromOutsideTest);

}  // namespace
}  // namespace kdl

#include "kdl_window_test.moc"
