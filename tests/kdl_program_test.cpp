// The window program as a process, and this test program run again from
// copies of the bin folder.
//
// KdlProgramTest runs the real kdl headless (Qt's offscreen platform), as a
// till's installation script does: an automatic run that compiles and
// downloads into the virtual keyboard kept in the test's state file, and
// ends the program with status 0.
//
// KdlVersionCopyTest runs this program from folders holding copies of it,
// of kdl and of the libraries, with the USB transport library missing,
// present (a stand-in whose version record has code page 04B0, as the USB
// library's has) or the device service library replaced by one without a
// version record, and reads the information dialog's version fields there.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>

#include "kdl/kdl_info.h"
#include "kdl/kdl_unit.h"
#include "kdl/test_registry.h"
#include "platform/module.h"
#include "vkbd/state_file.h"

namespace kdl {
namespace {

const QString kKdl = QStringLiteral(QDV_KDL_PROGRAM);
const QString kExamples = QStringLiteral(QDV_EXAMPLES_DIR "/");
constexpr int kProgramTimeoutMs = 120000;  // an ASan build on a loaded machine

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
    QVERIFY(WriteAll(Path("qdv.ini"), "[hardware]\nbackend=virtual\n[system]\nplatform=NT\n"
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
    QVERIFY(WriteAll(Path("kdl.ini"),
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
    QStringList environment = {
        "QDV_CONFIG=" + Path("qdv.ini"), "QDV_TIME_SCALE=0.01", "PATH=/usr/bin:/bin",
        "HOME=" + folder_->path(), "XDG_RUNTIME_DIR=" + folder_->path(),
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

// ---- Copies of the bin folder ------------------------------------------

constexpr char kCopyVariable[] = "KDL_VERSION_COPY";

class KdlVersionCopyTest : public QObject {
  Q_OBJECT

 private slots:
  void FromCopiesOfTheBinFolder_data() {
    QTest::addColumn<QString>("variant");
    QTest::addColumn<QString>("usb_stand_in");
    QTest::addColumn<QString>("func_stand_in");
    QTest::newRow("without the USB library") << QStringLiteral("without-usb") << QString()
                                             << QString();
    QTest::newRow("with a USB library of code page 04B0")
        << QStringLiteral("with-usb") << QStringLiteral(QDV_USB_STAND_IN) << QString();
    QTest::newRow("a device service library without a record")
        << QStringLiteral("func-without-record") << QString()
        << QStringLiteral(QDV_NO_RECORD_STAND_IN);
  }
  void FromCopiesOfTheBinFolder() {
    if (qEnvironmentVariableIsSet(kCopyVariable)) QSKIP("inside a copy");
    QFETCH(QString, variant);
    QFETCH(QString, usb_stand_in);
    QFETCH(QString, func_stand_in);
    QTemporaryDir copy;
    const QDir bin(QFileInfo(QString::fromStdString(platform::ProgramPath())).path());
    const QString program = copy.filePath(QFileInfo(QString::fromStdString(platform::ProgramPath())).fileName());
    QVERIFY(QFile::copy(QString::fromStdString(platform::ProgramPath()), program));
    for (const char* file : {"kdl", "libqdvplatform.so", "libqdvvkbd.so", "libqdvc32.so",
                             "libqdvi32.so", "libqdvfunc.so"}) {
      QVERIFY2(QFile::copy(bin.filePath(QLatin1String(file)), copy.filePath(QLatin1String(file))), file);
    }
    if (!usb_stand_in.isEmpty()) {
      QVERIFY(QFile::copy(usb_stand_in, copy.filePath(QStringLiteral("libqdvusb.so"))));
    }
    if (!func_stand_in.isEmpty()) {
      QFile::remove(copy.filePath(QStringLiteral("libqdvfunc.so")));
      QVERIFY(QFile::copy(func_stand_in, copy.filePath(QStringLiteral("libqdvfunc.so"))));
    }
    const QStringList environment = {
        QStringLiteral("%1=%2").arg(QLatin1String(kCopyVariable), variant),
        "QT_QPA_PLATFORM=offscreen", "QDV_TIME_SCALE=0.01", "PATH=/usr/bin:/bin",
        "HOME=" + copy.path(), "XDG_RUNTIME_DIR=" + copy.path(),
        "ASAN_OPTIONS=" + qEnvironmentVariable("ASAN_OPTIONS")};
    const Finished run = Run(program, {"KdlVersionCopyTest"}, copy.path(), environment);
    QVERIFY2(run.in_time, run.output.constData());
    QVERIFY2(run.status == 0, run.output.constData());
    QVERIFY2(run.output.contains("PASS   : kdl::KdlVersionCopyTest::VersionFieldsInThisCopy()"),
             run.output.constData());
  }

  // Inside a copy: the five fields as the double click fills them.
  void VersionFieldsInThisCopy() {
    const QByteArray variant = qgetenv(kCopyVariable);
    if (variant.isEmpty()) QSKIP("runs inside a copy");
    QTemporaryDir folder;
    QDir::setCurrent(folder.path());
    TForm1 form({});
    form.show();
    QTest::mouseDClick(form.findChild<QWidget*>(QStringLiteral("Image1")), Qt::LeftButton);
    TForm2& info = *form.InfoDialog();
    const auto text = [&](const char* name) {
      return info.findChild<QLabel*>(QLatin1String(name))->text();
    };
    const QString version = QStringLiteral(QDV_FILE_VERSION);
    QCOMPARE(text("Label6"), version);  // kdl beside the program
    QCOMPARE(text("Label7"), version);
    QCOMPARE(text("Label8"), version);
    if (variant == "func-without-record") {
      QCOMPARE(text("Label9"), QStringLiteral("DLL info empty!"));
    } else {
      QCOMPARE(text("Label9"), version);
    }
    if (variant == "with-usb") {
      QCOMPARE(text("Label10"), version);
    } else {
      QCOMPARE(text("Label10"), QStringLiteral("Can't find DLL (or sub-DLL)!"));
    }
  }
};

KDL_TEST_CLASS(KdlVersionCopyTest);

}  // namespace
}  // namespace kdl

#include "kdl_program_test.moc"
