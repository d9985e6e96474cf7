// The window program as a process, and this test program run again from
// copies of the bin folder.
//
// KdlProgramTest runs the real kdl headless (Qt's offscreen platform), as a
// till's installation script does: an automatic run that compiles and
// downloads into the virtual keyboard kept in the test's state file, and
// ends the program with status 0.
//
// KdlOnX11Test runs the real kdl on a virtual X display (Xvfb) and reads
// the windows' names the way a window manager does (xprop): every window
// shows exactly its caption, and the application title goes to the main
// window's icon name. It needs Xvfb, xdotool and xprop (Debian's xvfb,
// xdotool, x11-utils) and is skipped, saying so, without them.
//
// KdlCopyTest runs this program from folders holding copies of it, of kdl
// and of the libraries: with the USB transport library missing or present
// (a stand-in whose version record has code page 04B0, as the USB
// library's has), with the device service library replaced by one without
// a version record, without the compiler and the interface library, or
// with stand-ins for them that lack every entry point; the copy reads the
// information dialog's version fields or runs the commands there.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <optional>

#include "kdl/kdl_info.h"
#include "kdl/kdl_unit.h"
#include "kdl/test_registry.h"
#include "platform/module.h"
#include "platform/ui.h"
#include "vkbd/state_file.h"

namespace kdl {
namespace {

const QString kKdl = QStringLiteral(QDV_KDL_PROGRAM);
const QString kExamples = QStringLiteral(QDV_EXAMPLES_DIR "/");
constexpr int kProgramTimeoutMs = 120000;  // an ASan build on a loaded machine
// How long a window may take to show on a loaded machine.
constexpr int kPatienceMs = 30000;

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

struct Finished {
  bool in_time = false;
  int status = -1;
  QByteArray output;
};

// Runs `program` in `folder` with exactly `environment`; kills it should it
// not end in time.
Finished Run(const QString& program, const QStringList& arguments, const QString& folder,
             const QStringList& environment) {
  QProcess process;
  process.setProgram(program);
  process.setArguments(arguments);
  process.setWorkingDirectory(folder);
  process.setEnvironment(environment);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start();
  Finished finished;
  finished.in_time = process.waitForFinished(kProgramTimeoutMs);
  if (!finished.in_time) {
    process.kill();
    process.waitForFinished();
  }
  finished.output = process.readAll();
  if (process.exitStatus() == QProcess::NormalExit) finished.status = process.exitCode();
  return finished;
}

class KdlProgramTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    folder_.emplace();
    QVERIFY(folder_->isValid());
    QVERIFY(WriteAll(Path("qdv.ini"),
                     "[hardware]\nbackend=virtual\n[system]\nplatform=NT\n"
                     "major=5\n[vkbd]\nstate=" +
                         Path("vkbd.state").toUtf8() + "\n"));
  }
  void cleanup() { folder_.reset(); }

  // Source in, keyboard memory equal to the compiled file, status 0.
  void AutomaticRunCompilesDownloadsAndEnds() {
    QVERIFY(QFile::copy(kExamples + QStringLiteral("pos_vb22.qdf"), Path("keys.qdf")));
    QVERIFY(WriteAll(Path("kdl.ini"), "[KDL]\nAutoload=1\nFile=keys.qdf\nInterface=AT\n"));
    const Finished run = Run(kKdl, {}, folder_->path(), Environment(/*offscreen=*/true));
    QVERIFY2(run.in_time, run.output.constData());
    QVERIFY2(run.status == 0, run.output.constData());
    QCOMPARE(ReadAll(Path("qdvc.out")), QByteArray("OK\n"));
    QCOMPARE(ReadAll(Path("keys.qdv")), ReadAll(kExamples + QStringLiteral("golden/pos_vb22.qdv")));
    ExpectKeyboardHolds(ReadAll(Path("keys.qdv")));
  }

  // The command line names the keytable and the interface; Qt's own
  // options before them are Qt's, not words of the program.
  void CommandLineWinsAndQtOptionsAreQts() {
    QVERIFY(QFile::copy(kExamples + QStringLiteral("golden/lang_sg.qdv"), Path("sg.qdv")));
    QVERIFY(
        WriteAll(Path("kdl.ini"),
                 "[AUTOLOAD]\nAUTOLOAD=1\n[FILE]\nFILE=other.qdf\n[INTERFACE]\nINTERFACE=USB\n"));
    const Finished run = Run(kKdl, {"-platform", "offscreen", "/AT", "sg.qdv"}, folder_->path(),
                             Environment(/*offscreen=*/false));
    QVERIFY2(run.in_time, run.output.constData());
    QVERIFY2(run.status == 0, run.output.constData());
    ExpectKeyboardHolds(ReadAll(Path("sg.qdv")));
  }

 private:
  QString Path(const char* name) const { return folder_->filePath(QLatin1String(name)); }

  QStringList Environment(bool offscreen) const {
    QStringList environment = {"QDV_CONFIG=" + Path("qdv.ini"),
                               "QDV_TIME_SCALE=0.01",
                               "PATH=/usr/bin:/bin",
                               "HOME=" + folder_->path(),
                               "XDG_RUNTIME_DIR=" + folder_->path(),
                               "ASAN_OPTIONS=" + qEnvironmentVariable("ASAN_OPTIONS")};
    if (offscreen) environment << QStringLiteral("QT_QPA_PLATFORM=offscreen");
    return environment;
  }

  void ExpectKeyboardHolds(const QByteArray& image) {
    vkbd::KeyboardState state;
    QCOMPARE(vkbd::LoadState(Path("vkbd.state").toStdString(), &state), vkbd::StateLoad::kLoaded);
    QVERIFY(image.size() > 302);
    for (qsizetype a = 4; a < image.size(); ++a) {
      QVERIFY2(state.memory[static_cast<size_t>(a)] == static_cast<uint8_t>(image[a]),
               qPrintable(QStringLiteral("address %1").arg(a)));
    }
  }

  std::optional<QTemporaryDir> folder_;
};

KDL_TEST_CLASS(KdlProgramTest);

// ---- On an X display ----------------------------------------------------

struct XWindow {
  QString id, name, icon_name;
};

// A virtual X display of its own for one test, and the tools that look at
// it; ended with the test.
class VirtualDisplay {
 public:
  // Empty when every tool is there; else what is missing.
  static QString MissingTools() {
    QStringList missing;
    for (const char* tool : {"Xvfb", "xdotool", "xprop"}) {
      if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) missing << tool;
    }
    return missing.join(QLatin1Char(' '));
  }

  // Starts the server; false when it gave no display number in time.
  bool Start() {
    // -displayfd 1: the server picks a free display and prints its number.
    server_.setStandardErrorFile(QProcess::nullDevice());
    server_.start(QStringLiteral("Xvfb"),
                  {"-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp"});
    if (!server_.waitForStarted(kProgramTimeoutMs)) return false;
    QByteArray number;
    while (!number.contains('\n') && server_.waitForReadyRead(kProgramTimeoutMs)) {
      number += server_.readAllStandardOutput();
    }
    display_ = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    return number.contains('\n');
  }
  ~VirtualDisplay() {
    server_.terminate();
    if (!server_.waitForFinished(kProgramTimeoutMs)) server_.kill();
    server_.waitForFinished();
  }

  QString display() const { return display_; }

  // The windows shown (mapped and viewable), with their names.
  std::vector<XWindow> Shown() const {
    std::vector<XWindow> shown;
    const QString ids = Tool("xdotool", {"search", "--onlyvisible", "--name", "."});
    for (const QString& id : ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
      const QString props =
          Tool("xprop", {"-id", id, "-notype", "_NET_WM_NAME", "_NET_WM_ICON_NAME"});
      shown.push_back({id, Property(props, "_NET_WM_NAME"), Property(props, "_NET_WM_ICON_NAME")});
    }
    return shown;
  }
  // Waits until a shown window's name begins with `start` (a window whose
  // name has more after its caption is found too, and shown by a compare
  // after); false when none came in time.
  bool WaitForWindow(const QString& start) const {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kProgramTimeoutMs) {
      for (const XWindow& window : Shown()) {
        if (window.name.startsWith(start)) return true;
      }
      QTest::qWait(50);
    }
    return false;
  }
  std::optional<XWindow> Named(const QString& name) const {
    for (const XWindow& window : Shown()) {
      if (window.name == name) return window;
    }
    return std::nullopt;
  }
  QString IconName(const QString& name) const {
    const std::optional<XWindow> window = Named(name);
    return window ? window->icon_name : QString();
  }
  QStringList Names() const {
    QStringList names;
    for (const XWindow& window : Shown()) names << window.name;
    names.sort();
    return names;
  }

  // xdotool's words: a click, a key.
  void Do(const QStringList& words) const { Tool("xdotool", words); }

 private:
  QString Tool(const char* program, const QStringList& arguments) const {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display_);
    process.setProcessEnvironment(environment);
    process.start(QLatin1String(program), arguments);
    if (!process.waitForFinished(kProgramTimeoutMs)) {
      process.kill();
      process.waitForFinished();
    }
    return QString::fromUtf8(process.readAllStandardOutput());
  }
  // `NAME = "text"` as xprop prints a text property; empty when absent.
  static QString Property(const QString& props, const char* name) {
    const QString head = QLatin1String(name) + QStringLiteral(" = \"");
    for (const QString& line : props.split(QLatin1Char('\n'))) {
      if (line.startsWith(head) && line.endsWith(QLatin1Char('"'))) {
        return line.mid(head.size(), line.size() - head.size() - 1);
      }
    }
    return QString();
  }

  QProcess server_;
  QString display_;
};

class KdlOnX11Test : public QObject {
  Q_OBJECT

 private slots:
  // The automatic run stops at a compile error: its box, the main window
  // unchanged meanwhile, the information dialog and the file dialog, each
  // with its caption alone.
  void EveryWindowShowsItsCaption() {
    const QString missing = VirtualDisplay::MissingTools();
    if (!missing.isEmpty()) {
      QSKIP(qPrintable(
          QStringLiteral("needs %1 (apt-get install xvfb xdotool x11-utils)").arg(missing)));
    }
    QTemporaryDir folder;
    const auto path = [&](const char* name) { return folder.filePath(QLatin1String(name)); };
    QVERIFY(WriteAll(path("qdv.ini"), "[hardware]\nbackend=virtual\n[vkbd]\nstate=" +
                                          path("vkbd.state").toUtf8() + "\n"));
    QVERIFY(WriteAll(path("bad.qdf"), "TYPE VB22\nLANG US\nZ99 \"no such key\"\n"));
    QVERIFY(WriteAll(path("kdl.ini"), "[KDL]\nAutoload=1\nFile=bad.qdf\n"));
    VirtualDisplay x;
    QVERIFY(x.Start());

    QProcess kdl;
    kdl.setProgram(kKdl);
    // Without a window manager a window stands where it asks to: the
    // picture and the "..." button are at known places then.
    kdl.setArguments({"-geometry", "+20+48"});
    kdl.setWorkingDirectory(folder.path());
    kdl.setEnvironment({"DISPLAY=" + x.display(), "QT_QPA_PLATFORM=xcb",
                        "QDV_CONFIG=" + path("qdv.ini"), "QDV_TIME_SCALE=0.01",
                        "PATH=/usr/bin:/bin", "HOME=" + folder.path(),
                        "XDG_RUNTIME_DIR=" + folder.path(),
                        "ASAN_OPTIONS=" + qEnvironmentVariable("ASAN_OPTIONS")});
    kdl.setProcessChannelMode(QProcess::MergedChannels);
    kdl.start();
    QVERIFY(kdl.waitForStarted(kProgramTimeoutMs));
    const auto end_kdl = qScopeGuard([&] {
      kdl.kill();
      kdl.waitForFinished(kProgramTimeoutMs);
    });
    const QString caption = QStringLiteral("KDL Download Utility ");
    const QString box = QStringLiteral("Compiler error(s)");

    // The compile's question, asked inside the run.
    QVERIFY(x.WaitForWindow(box));
    QCOMPARE(x.Names(), QStringList({box, caption}));
    QCOMPARE(x.IconName(caption), QStringLiteral("KDL [Compile]"));
    // Escape answers No: no listing is shown.
    x.Do({"key", "Escape"});
    QTRY_VERIFY_WITH_TIMEOUT(x.Names().size() == 1, kPatienceMs);  // the box has gone
    QTRY_COMPARE_WITH_TIMEOUT(x.IconName(caption), QStringLiteral("KDL [Download]"), kPatienceMs);
    QCOMPARE(x.Names(), QStringList({caption}));

    // A double click on the picture: the information dialog beside it.
    x.Do({"mousemove", "226", "92", "click", "--repeat", "2", "--delay", "60", "1"});
    QVERIFY(x.WaitForWindow(QStringLiteral("KDL Info")));
    // "...": the file dialog.
    x.Do({"mousemove", "232", "192", "click", "1"});
    QVERIFY(x.WaitForWindow(QStringLiteral("Select File")));
    QCOMPARE(x.Names(), QStringList({caption, "KDL Info", "Select File"}));
    QCOMPARE(x.IconName(caption), QStringLiteral("KDL [Download]"));
  }
};

KDL_TEST_CLASS(KdlOnX11Test);

// ---- Copies of the bin folder ------------------------------------------

constexpr char kCopyVariable[] = "KDL_COPY";

// Runs inside a copy only: skips the calling test function elsewhere.
#define ONLY_INSIDE_A_COPY()                                                    \
  do {                                                                          \
    if (!qEnvironmentVariableIsSet(kCopyVariable)) QSKIP("runs inside a copy"); \
  } while (false)

// The main window of a copy, in a fresh folder, boxes answered by script.
class CopyWindow {
 public:
  CopyWindow() {
    QDir::setCurrent(folder_.path());
    form_.show();
  }
  TForm1& form() { return form_; }
  QString Status() {
    return form_.findChild<QStatusBar*>(QStringLiteral("StatusBar1"))->currentMessage();
  }
  void SetFile(const QString& name) {
    form_.findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText(name);
  }
  void Click(const char* name) {
    QTest::mouseClick(form_.findChild<QPushButton*>(QLatin1String(name)), Qt::LeftButton);
  }
  QString Info(const char* name) {
    return form_.InfoDialog()->findChild<QLabel*>(QLatin1String(name))->text();
  }
  void OpenInfo() {
    QTest::mouseDClick(form_.findChild<QWidget*>(QStringLiteral("Image1")), Qt::LeftButton);
  }
  void Write(const char* name, const QByteArray& bytes) {
    WriteAll(folder_.filePath(QLatin1String(name)), bytes);
  }
  platform::ScriptedMessageBoxes boxes;

 private:
  QTemporaryDir folder_;
  TForm1 form_{{}};
};

const QString kCantFindDll = QStringLiteral("Can't find DLL (or sub-DLL)!");

class KdlCopyTest : public QObject {
  Q_OBJECT

 private slots:
  void FromCopiesOfTheBinFolder_data() {
    QTest::addColumn<QStringList>("left_out");
    QTest::addColumn<QStringList>("stand_ins");  // pairs: file, stand-in
    QTest::addColumn<QString>("inside");         // the test function the copy runs
    const QString no_record = QStringLiteral(QDV_NO_RECORD_STAND_IN);
    QTest::newRow("without the USB library")
        << QStringList() << QStringList() << QStringLiteral("VersionsWithoutTheUsbLibrary");
    QTest::newRow("with a USB library of code page 04B0")
        << QStringList() << QStringList{"libqdvusb.so", QStringLiteral(QDV_USB_STAND_IN)}
        << QStringLiteral("VersionsWithTheUsbLibrary");
    QTest::newRow("a device service library without a record")
        << QStringList() << QStringList{"libqdvfunc.so", no_record}
        << QStringLiteral("VersionsWithALibraryWithoutARecord");
    QTest::newRow("without the compiler and the interface library")
        << QStringList{"libqdvc32.so", "libqdvi32.so"} << QStringList()
        << QStringLiteral("CommandsWithoutTheLibraries");
    QTest::newRow("the automatic run without the compiler")
        << QStringList{"libqdvc32.so", "libqdvi32.so"} << QStringList()
        << QStringLiteral("CommandsWithoutTheLibrariesInTheAutomaticRun");
    QTest::newRow("libraries without their entry points")
        << QStringList() << QStringList{"libqdvc32.so", no_record, "libqdvi32.so", no_record}
        << QStringLiteral("CommandsWithoutTheEntryPoints");
  }
  void FromCopiesOfTheBinFolder() {
    if (qEnvironmentVariableIsSet(kCopyVariable)) QSKIP("inside a copy");
    QFETCH(QStringList, left_out);
    QFETCH(QStringList, stand_ins);
    QFETCH(QString, inside);
    QTemporaryDir copy;
    const QString self = QString::fromStdString(platform::ProgramPath());
    const QDir bin(QFileInfo(self).path());
    const QString program = copy.filePath(QFileInfo(self).fileName());
    QVERIFY(QFile::copy(self, program));
    for (const char* file : {"kdl", "libqdvplatform.so", "libqdvvkbd.so", "libqdvc32.so",
                             "libqdvi32.so", "libqdvfunc.so"}) {
      if (left_out.contains(QLatin1String(file))) continue;
      QVERIFY2(QFile::copy(bin.filePath(QLatin1String(file)), copy.filePath(QLatin1String(file))),
               file);
    }
    for (qsizetype i = 0; i + 1 < stand_ins.size(); i += 2) {
      QFile::remove(copy.filePath(stand_ins[i]));
      QVERIFY(QFile::copy(stand_ins[i + 1], copy.filePath(stand_ins[i])));
    }
    const QStringList environment = {QStringLiteral("%1=1").arg(QLatin1String(kCopyVariable)),
                                     "QT_QPA_PLATFORM=offscreen",
                                     "QDV_TIME_SCALE=0.01",
                                     "PATH=/usr/bin:/bin",
                                     "HOME=" + copy.path(),
                                     "XDG_RUNTIME_DIR=" + copy.path(),
                                     "QDV_CONFIG=" + copy.filePath(QStringLiteral("qdv.ini")),
                                     "ASAN_OPTIONS=" + qEnvironmentVariable("ASAN_OPTIONS")};
    QVERIFY(WriteAll(copy.filePath(QStringLiteral("qdv.ini")),
                     "[hardware]\nbackend=virtual\n[vkbd]\nattach=no\n"));
    const Finished run = Run(program, {"KdlCopyTest", inside}, copy.path(), environment);
    QVERIFY2(run.in_time, run.output.constData());
    QVERIFY2(run.status == 0, run.output.constData());
    QVERIFY2(run.output.contains("PASS   : kdl::KdlCopyTest::" + inside.toLatin1() + "()"),
             run.output.constData());
  }

  // ---- Inside a copy --------------------------------------------------

  void VersionsWithoutTheUsbLibrary() {
    ONLY_INSIDE_A_COPY();
    CopyWindow w;
    w.OpenInfo();
    const QString version = QStringLiteral(QDV_FILE_VERSION);
    for (const char* label : {"Label6", "Label7", "Label8", "Label9"}) {
      QCOMPARE(w.Info(label), version);  // kdl beside the program, then the libraries
    }
    QCOMPARE(w.Info("Label10"), kCantFindDll);
  }

  void VersionsWithTheUsbLibrary() {
    ONLY_INSIDE_A_COPY();
    CopyWindow w;
    w.OpenInfo();
    QCOMPARE(w.Info("Label10"), QStringLiteral(QDV_FILE_VERSION));
  }

  void VersionsWithALibraryWithoutARecord() {
    ONLY_INSIDE_A_COPY();
    CopyWindow w;
    w.OpenInfo();
    QCOMPARE(w.Info("Label9"), QStringLiteral("DLL info empty!"));
    QCOMPARE(w.Info("Label8"), QStringLiteral(QDV_FILE_VERSION));
  }

  // Each command says which library it could not load; only the download
  // clears Autoload. The dialog's Refresh stays disabled after it fails.
  void CommandsWithoutTheLibraries() {
    ONLY_INSIDE_A_COPY();
    CopyWindow w;
    w.Write("keys.qdf", "TYPE VB22\n");
    w.Write("keys.qdv", "Zarn");
    w.form().Settings().autoload = 1;
    w.SetFile(QStringLiteral("keys.qdf"));
    w.Click("Button1");
    QCOMPARE(w.Status(), QStringLiteral(" Error: Can\u00B4t load QDVC32.DLL !"));
    QCOMPARE(w.form().Settings().autoload, 1);
    w.SetFile(QStringLiteral("keys.qdv"));
    w.Click("Button2");
    QCOMPARE(w.Status(), QStringLiteral(" Error: Can\u00B4t load QDVI32.DLL !"));
    QCOMPARE(w.form().Settings().autoload, 0);
    w.boxes.Answer(platform::kIdYes);
    w.boxes.Answer(platform::kIdYes);
    w.form().Upload();
    QCOMPARE(w.Status(), QStringLiteral(" Error: Can\u00B4t load QDVI32.DLL !"));
    QCOMPARE(w.boxes.shown().size(), size_t{2});  // the upload asks before it loads
    w.OpenInfo();
    QCOMPARE(w.Info("Label7"), kCantFindDll);
    QCOMPARE(w.Info("Label8"), kCantFindDll);
    w.form().InfoDialog()->Refresh();
    QCOMPARE(w.Info("Label14"), QStringLiteral("Can\u00B4t load QDVI32.DLL!"));
    QVERIFY(
        !w.form().InfoDialog()->findChild<QPushButton*>(QStringLiteral("Button1"))->isEnabled());
    QVERIFY(!w.form().InfoDialog()->findChild<QTimer*>(QStringLiteral("Timer1"))->isActive());
  }

  // The automatic run without the compiler: the compile keeps Autoload, the
  // download then fails its name check on the source's name and stops it.
  void CommandsWithoutTheLibrariesInTheAutomaticRun() {
    ONLY_INSIDE_A_COPY();
    CopyWindow w;
    w.Write("keys.qdf", "TYPE VB22\n");
    w.SetFile(QStringLiteral("keys.qdf"));
    w.form().Settings().autoload = 1;
    QSignalSpy ended(&w.form(), &TForm1::terminateRequested);
    w.form().Timer1Timer();
    QCOMPARE(w.Status(), QStringLiteral(" Invalid QDV filename!"));
    QCOMPARE(w.form().Settings().autoload, 0);
    QCOMPARE(w.form().ApplicationTitle(), QStringLiteral("KDL [Download]"));
    QCOMPARE(ended.count(), 0);
  }

  void CommandsWithoutTheEntryPoints() {
    ONLY_INSIDE_A_COPY();
    CopyWindow w;
    w.Write("keys.qdf", "TYPE VB22\n");
    w.SetFile(QStringLiteral("keys.qdf"));
    w.form().Settings().autoload = 1;
    w.Click("Button1");
    QCOMPARE(w.Status(), QStringLiteral(" Error: QDVC32.DLL Funktion !"));
    QCOMPARE(w.form().Settings().autoload, 1);
    w.SetFile(QStringLiteral("keys.qdv"));
    w.Click("Button2");
    QCOMPARE(w.Status(), QStringLiteral(" Error: QDVI32.DLL Funktion qdv_download !"));
    QCOMPARE(w.form().Settings().autoload, 0);
    w.form().Settings().refresh_memory = 4096;
    w.Click("Button2");
    QCOMPARE(w.Status(), QStringLiteral(" Error: QDVI32.DLL Funktion qdv_refresh !"));
    w.boxes.Answer(platform::kIdYes);
    w.form().Upload();
    QCOMPARE(w.Status(), QStringLiteral(" Error: QDVI32.DLL Funktion qdv_upload !"));
    QVERIFY(w.boxes.shown().size() == 1);  // no download question without the entry
    w.OpenInfo();
    w.form().InfoDialog()->Refresh();
    QCOMPARE(w.Info("Label14"), QStringLiteral("Can\u00B4t get ProcAddress (version)!"));
    QCOMPARE(w.Info("Label13"), QStringLiteral("-"));
  }
};

KDL_TEST_CLASS(KdlCopyTest);

}  // namespace
}  // namespace kdl

#include "kdl_program_test.moc"
