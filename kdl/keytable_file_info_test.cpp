#include "kdl/keytable_file_info.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "kdl/test_registry.h"

namespace kdl {
namespace {

QByteArray Keytable(int length, char fill) {
  QByteArray bytes(length, fill);
  bytes.replace(0, 4, "Zarn");
  return bytes;
}

class KeytableFileInfoTest : public QObject {
  Q_OBJECT

 private slots:
  void Reads_data() {
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("length");
    QTest::addColumn<QString>("checksum");
    QTest::newRow("301 bytes with the tag")
        << Keytable(301, '\0') << QStringLiteral("fileformat invalid!") << QStringLiteral("-");
    QTest::newRow("302 bytes of 0")
        << Keytable(302, '\0') << QStringLiteral("302 Byte") << QStringLiteral("0000h");
    QTest::newRow("302 bytes of FF give five digits")
        << Keytable(302, '\xFF') << QStringLiteral("302 Byte") << QStringLiteral("128D6h");
    QTest::newRow("a small sum has four digits")
        << Keytable(302, '\0').replace(300, 2, "\x01\x0A") << QStringLiteral("302 Byte")
        << QStringLiteral("000Bh");
    QTest::newRow("a source file") << QByteArray("TYPE VB22\nLANG US\n").repeated(40)
                                   << QStringLiteral("fileformat invalid!") << QStringLiteral("-");
    QTest::newRow("a tag in lower case")
        << Keytable(400, 'x').replace(0, 4, "zarn") << QStringLiteral("fileformat invalid!")
        << QStringLiteral("-");
    QTest::newRow("the whole memory of FF, past one block")
        << Keytable(8192, '\xFF') << QStringLiteral("8192 Byte")
        << QStringLiteral("%1").arg(8188 * 255, 0, 16).toUpper() + QStringLiteral("h");
    QTest::newRow("empty") << QByteArray() << QStringLiteral("fileformat invalid!")
                           << QStringLiteral("-");
  }
  void Reads() {
    QFETCH(QByteArray, contents);
    QTemporaryDir folder;
    const QString name = folder.filePath(QStringLiteral("keys.qdv"));
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents);
    file.close();
    const KeytableFileInfo info = ReadKeytableFileInfo(name);
    QCOMPARE(info.file_name, name);
    QTEST(info.length, "length");
    QTEST(info.checksum, "checksum");
  }

  void MissingFileIsNotAvailable() {
    QTemporaryDir folder;
    for (const QString& name :
         {folder.filePath(QStringLiteral("missing.qdv")), folder.path(), QString()}) {
      const KeytableFileInfo info = ReadKeytableFileInfo(name);
      QCOMPARE(info.file_name, QStringLiteral("not available!"));
      QCOMPARE(info.length, QStringLiteral("-"));
      QCOMPARE(info.checksum, QStringLiteral("-"));
    }
  }

  // A name relative to the current folder, as the file field usually holds.
  void RelativeNameIsShownAsGiven() {
    QTemporaryDir folder;
    QFile file(folder.filePath(QStringLiteral("keys.qdv")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(Keytable(302, '\x01'));
    file.close();
    const QString old = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder.path()));
    const KeytableFileInfo info = ReadKeytableFileInfo(QStringLiteral("keys.qdv"));
    QDir::setCurrent(old);
    QCOMPARE(info.file_name, QStringLiteral("keys.qdv"));
    QCOMPARE(info.checksum, QStringLiteral("012Ah"));
  }
};

KDL_TEST_CLASS(KeytableFileInfoTest);

}  // namespace
}  // namespace kdl

#include "keytable_file_info_test.moc"
