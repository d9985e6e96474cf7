/*
 * Checks the text of the log and the writing of it. A fixed set of field values goes through
 * KdlLogText, and the result is compared as a whole, by line count and rule width, or by a single
 * line. WriteKdlLog then runs against an old file, a folder and a FIFO in temporary folders, while
 * LogDateTime is checked for its shape alone. The test slots share no state, so their order does
 * not matter.
 */
#include "kdl/kdl_log.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "kdl/test_registry.h"

namespace kdl {
namespace {

// The two checksums differ, so mixing them up would show, and the version string carries a line
// feed of its own to show what the layout does with one.
KdlLogFields Fields() {
  KdlLogFields f;
  f.date_time = QStringLiteral("15.12.26 14:10:00");
  f.kdl_version = QStringLiteral("1.0.0.0");
  f.qdvc32_version = QStringLiteral("1.0.0.1");
  f.qdvi32_version = QStringLiteral("1.0.0.2");
  f.qdvfunc_version = QStringLiteral("1.0.0.3");
  f.qdvusb_version = QStringLiteral("Can't find DLL (or sub-DLL)!");
  f.firmware_id = QStringLiteral("0322h");
  f.checksum = QStringLiteral("1AD6h");
  f.language = QStringLiteral("US (0299h)");
  f.length = QStringLiteral("2359 Byte");
  f.version_string = QStringLiteral("QDV VKBD\nV1.00");
  f.file_name = QStringLiteral("keys.qdv");
  f.file_checksum = QStringLiteral("11AD6h");
  f.file_length = QStringLiteral("2359 Byte");
  return f;
}

class KdlLogTest : public QObject {
  Q_OBJECT

 private slots:
  void LaysOutTwentyLines() {
    const QString expected = QStringLiteral(
        "KDL Logfile - 15.12.26 14:10:00\n"
        "\n"
        "KDL Version Info --------------\n"
        "Kdl.exe: 1.0.0.0\n"
        "Qdvc32.dll: 1.0.0.1\n"
        "Qdvi32.dll: 1.0.0.2\n"
        "QdvFunc.dll: 1.0.0.3\n"
        "QdvUsb.dll: Can't find DLL (or sub-DLL)!\n"
        "Keyboard Info -----------------\n"
        "Firmware-ID: 0322h\n"
        "Checksum: 1AD6h\n"
        "Language: US (0299h)\n"
        "Length: 2359 Byte\n"
        "Version String:\n"
        " QDV VKBD\nV1.00\n"
        "File Info ---------------------\n"
        "Filename: keys.qdv\n"
        "Checksum: 11AD6h\n"
        "Length: 2359 Byte\n"
        "End ---------------------------\n");
    // The line feed inside the version string goes out as it is and its second part gets no
    // leading blank, so this text has 21 line feeds for its 20 laid-out lines.
    QCOMPARE(KdlLogText(Fields()), expected);
  }

  void RuledLinesAre31Characters() {
    KdlLogFields f;
    const QStringList lines = KdlLogText(f).split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 21);  // 20 lines and the empty rest after the last line feed
    // Counted from 0 these are the version, keyboard and file headings and the end line. The
    // fields are empty here; the two-part version string of Fields() would push the last two to 16
    // and 20.
    for (int i : {2, 8, 15, 19}) QCOMPARE(lines[i].size(), 31);
  }

  // A "%s" inside a field is text, not another place for a field.
  void FieldsAreTakenLiterally() {
    KdlLogFields f;
    f.file_name = QStringLiteral("100%s.qdv");
    QVERIFY(KdlLogText(f).contains(QStringLiteral("\nFilename: 100%s.qdv\n")));
  }

  void WritesAndEmptiesTheFile() {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("kdl.log"));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    // Longer than the log, so any old bytes left behind by the write would spoil the comparison
    // below.
    old.write(QByteArray(5000, 'x'));
    old.close();
    KdlLogFields f = Fields();
    // One character outside ASCII, which must reach the file as the two UTF-8 bytes C2 B4.
    f.qdvusb_version = QStringLiteral("Can\u00B4t");
    QVERIFY(WriteKdlLog(path, KdlLogText(f)));
    QFile in(path);
    // Opened without the Text flag, so a carriage return in the file is not translated away before
    // the check.
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    QCOMPARE(bytes, KdlLogText(f).toUtf8());
    QVERIFY(!bytes.contains('\r'));
    QVERIFY(bytes.contains("QdvUsb.dll: Can\xC2\xB4t\n"));
  }

  void AFolderInTheWayIsAFailure() {
    QTemporaryDir folder;
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("kdl.log")));
    QVERIFY(!WriteKdlLog(folder.filePath(QStringLiteral("kdl.log")), QStringLiteral("x\n")));
  }

  // A FIFO planted as kdl.log gets no log and holds nothing up (its open
  // once waited for a reader for good); the rules on links are the host
  // layer's, tested there.
  void APlantedFifoIsRefusedWithoutWaiting() {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("kdl.log"));
    // Nothing reads from this FIFO, so a plain blocking open for writing would hang the test
    // rather than fail it.
    QVERIFY(mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    QVERIFY(!WriteKdlLog(path, QStringLiteral("x\n")));
  }

  void DateAndTimeAreReadable() {
    const QString text = LogDateTime();
    // The order and separators of the date are left open; minutes and seconds need two digits
    // each.
    QVERIFY2(text.contains(QRegularExpression(QStringLiteral("\\d.*\\d+:\\d\\d:\\d\\d"))),
             qPrintable(text));
  }
};

KDL_TEST_CLASS(KdlLogTest);

}  // namespace
}  // namespace kdl

#include "kdl_log_test.moc"
