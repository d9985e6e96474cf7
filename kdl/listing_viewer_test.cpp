#include "kdl/listing_viewer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

#include "kdl/test_registry.h"

namespace kdl {
namespace {

// How long a wait for something that comes on its own may take on a
// loaded machine before the test gives up; passing tests never wait it out.
constexpr int kPatienceMs = 30000;

// An environment variable changed for one test and put back after.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, std::optional<QByteArray> value) : name_(name) {
    if (qEnvironmentVariableIsSet(name)) old_ = qgetenv(name);
    if (value) {
      qputenv(name, *value);
    } else {
      qunsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (old_) {
      qputenv(name_, *old_);
    } else {
      qunsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<QByteArray> old_;
};

class ListingViewerTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    bin_.emplace();
    work_.emplace();
    QVERIFY(bin_->isValid() && work_->isValid());
    old_folder_ = QDir::currentPath();
    QDir::setCurrent(work_->path());
  }
  void cleanup() {
    QDir::setCurrent(old_folder_);
    bin_.reset();
    work_.reset();
  }

  // The desktop's opener gets the listing's name, in the current folder.
  void OpensWithXdgOpen() {
    Program("xdg-open");
    ScopedVariable path("PATH", bin_->path().toLocal8Bit());
    QVERIFY(StartListingViewer(QStringLiteral("qdvc.out")));
    QTRY_COMPARE_WITH_TIMEOUT(
        Called(), QString(work_->path() + QStringLiteral(" xdg-open qdvc.out\n")), kPatienceMs);
  }

  // Without it, the user's editor runs in a terminal window.
  void FallsBackToTheEditorInATerminal() {
    Program("x-terminal-emulator");
    Program("myeditor");
    ScopedVariable path("PATH", bin_->path().toLocal8Bit());
    ScopedVariable visual("VISUAL", std::nullopt);
    ScopedVariable editor("EDITOR", QByteArray("myeditor -R"));
    QVERIFY(StartListingViewer(QStringLiteral("qdvc.out")));
    QTRY_COMPARE_WITH_TIMEOUT(
        Called(),
        QString(work_->path() + QStringLiteral(" x-terminal-emulator -e myeditor -R qdvc.out\n")),
        kPatienceMs);
  }

  void NothingToStartIsAFailure() {
    ScopedVariable path("PATH", bin_->path().toLocal8Bit());
    ScopedVariable visual("VISUAL", std::nullopt);
    ScopedVariable editor("EDITOR", QByteArray("vi"));  // not on this PATH
    QVERIFY(!StartListingViewer(QStringLiteral("qdvc.out")));
    Program("x-terminal-emulator");
    QVERIFY(!StartListingViewer(QStringLiteral("qdvc.out")));  // still no editor
    QCOMPARE(Called(), QString());
  }

 private:
  // A program on the test's PATH that writes its folder, its name and its
  // arguments into the file "called" of the current folder.
  void Program(const char* name) {
    const QString path = bin_->filePath(QLatin1String(name));
    QFile script(path);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\necho \"$PWD ${0##*/} $*\" >> called\n");
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  }

  QString Called() const {
    QFile file(work_->filePath(QStringLiteral("called")));
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
  }

  std::optional<QTemporaryDir> bin_;   // the PATH of the test
  std::optional<QTemporaryDir> work_;  // the current folder
  QString old_folder_;
};

KDL_TEST_CLASS(ListingViewerTest);

}  // namespace
}  // namespace kdl

#include "listing_viewer_test.moc"
