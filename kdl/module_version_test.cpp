#include "kdl/module_version.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "kdl/test_registry.h"

namespace kdl {
namespace {

class ModuleVersionTest : public QObject {
  Q_OBJECT

 private slots:
  // Every library of the bin folder, found by its Windows name, and the
  // program beside them.
  void ReadsTheFileVersion_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("text");
    const QByteArray version = QDV_FILE_VERSION;
    QTest::newRow("the program") << QByteArray("kdl.exe") << version;
    QTest::newRow("the compiler") << QByteArray("qdvc32.dll") << version;
    QTest::newRow("the interface library") << QByteArray("qdvi32.dll") << version;
    QTest::newRow("the device service library, name in capitals")
        << QByteArray("QDVFUNC.DLL") << version;
    // Its record's first translation has code page 04B0, as the USB library's.
    QTest::newRow("a record of code page 04B0") << QByteArray("qdvtestmod.dll") << version;
    QTest::newRow("a library that is not there")
        << QByteArray("kdl_no_such_library.dll") << QByteArray("Can't find DLL (or sub-DLL)!");
    QTest::newRow("a library without a record")
        << QByteArray("kdl_test_norecord.dll") << QByteArray("DLL info empty!");
    QTest::newRow("a record that is not sound")
        << QByteArray("kdl_test_badrecord.dll") << QByteArray("Can't decode version info!");
    QTest::newRow("a record without FileVersion")
        << QByteArray("kdl_test_nofileversion.dll") << QByteArray("Unknown string (FileVersion)!");
    QTest::newRow("a program file that is not there")
        << QByteArray("kdl_no_such_program.exe") << QByteArray("DLL info empty!");
  }
  void ReadsTheFileVersion() {
    QFETCH(QByteArray, name);
    QTEST(QByteArray::fromStdString(GetModuleVersionText(name.toStdString())), "text");
  }

  // A name without "DLL" is a file: one that is no program cannot be read.
  void AFileThatIsNoProgramCannotBeRead() {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("notes.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("FileVersion=1.0\n");
    file.close();
    QCOMPARE(QByteArray::fromStdString(GetModuleVersionText(path.toStdString())),
             QByteArray("Can't read version info!"));
  }
};

KDL_TEST_CLASS(ModuleVersionTest);

}  // namespace
}  // namespace kdl

#include "module_version_test.moc"
