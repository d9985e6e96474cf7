#include "kdl/keytable_file_info.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <future>
#include <thread>

#include "kdl/test_registry.h"

namespace kdl {
namespace {

QByteArray Keytable(int length, char fill) {
  QByteArray bytes(length, fill);
  bytes.replace(0, 4, "Zarn");
  return bytes;
}

// How long the reader may take on a loaded machine; one that has not
// returned by then hangs (on a FIFO or a device), and the test ends there.
constexpr auto kPatience = std::chrono::seconds(30);

// The reader on a thread of its own, so a reader that hangs ends the test
// with a message instead of holding it for good.
KeytableFileInfo ReadWithinPatience(const QString& name) {
  std::packaged_task<KeytableFileInfo()> task(
      [name] { return ReadKeytableFileInfo(name, QFile::encodeName(name)); });
  std::future<KeytableFileInfo> done = task.get_future();
  std::thread(std::move(task)).detach();
  if (done.wait_for(kPatience) != std::future_status::ready) {
    qFatal("reading the file info of %s did not end", qPrintable(name));
  }
  return done.get();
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
    const KeytableFileInfo info = ReadKeytableFileInfo(name, QFile::encodeName(name));
    QCOMPARE(info.file_name, name);
    QTEST(info.length, "length");
    QTEST(info.checksum, "checksum");
  }

  void MissingFileIsNotAvailable() {
    QTemporaryDir folder;
    for (const QString& name :
         {folder.filePath(QStringLiteral("missing.qdv")), folder.path(), QString()}) {
      const KeytableFileInfo info = ReadKeytableFileInfo(name, QFile::encodeName(name));
      QCOMPARE(info.file_name, QStringLiteral("not available!"));
      QCOMPARE(info.length, QStringLiteral("-"));
      QCOMPARE(info.checksum, QStringLiteral("-"));
    }
  }

  // A FIFO or a device in the file field is named, not read: opening a
  // FIFO waits for a writer and a device may never end.
  void RefusesWhatIsNotAFile_data() {
    QTest::addColumn<QString>("kind");  // "fifo", or a path to link to
    QTest::addColumn<QString>("length");
    QTest::newRow("a FIFO") << QStringLiteral("fifo") << QStringLiteral("not a file (FIFO)!");
    QTest::newRow("/dev/zero, which never ends")
        << QStringLiteral("/dev/zero") << QStringLiteral("not a file (device)!");
    QTest::newRow("/dev/null") << QStringLiteral("/dev/null")
                               << QStringLiteral("not a file (device)!");
  }
  void RefusesWhatIsNotAFile() {
    QFETCH(QString, kind);
    QTemporaryDir folder;
    const QString name = folder.filePath(QStringLiteral("keys.qdv"));
    if (kind == QLatin1String("fifo")) {
      QCOMPARE(mkfifo(QFile::encodeName(name).constData(), 0600), 0);
    } else {
      QVERIFY(QFile::link(kind, name));  // through a link, as the field may name it
    }
    const KeytableFileInfo info = ReadWithinPatience(name);
    QCOMPARE(info.file_name, name);
    QTEST(info.length, "length");
    QCOMPARE(info.checksum, QStringLiteral("-"));
    // The device itself, named directly.
    if (kind != QLatin1String("fifo")) {
      QTEST(ReadWithinPatience(kind).length, "length");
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
    const KeytableFileInfo info = ReadKeytableFileInfo(QStringLiteral("keys.qdv"), "keys.qdv");
    QDir::setCurrent(old);
    QCOMPARE(info.file_name, QStringLiteral("keys.qdv"));
    QCOMPARE(info.checksum, QStringLiteral("012Ah"));
  }
};

KDL_TEST_CLASS(KeytableFileInfoTest);

}  // namespace
}  // namespace kdl

#include "keytable_file_info_test.moc"
