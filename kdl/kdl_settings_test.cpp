/*
 * Checks the reading of the settings with a table of file contents and expected results. The test
 * slot writes each row's bytes to kdl.ini in a fresh temporary folder, reads them through
 * platform::Profile into a default record and two preset texts, and compares all six results. Qt
 * Test pairs the slot with its _data slot by name, and the column names used in both must agree.
 */
#include "kdl/kdl_settings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "kdl/test_registry.h"

namespace kdl {
namespace {

class KdlSettingsTest : public QObject {
  Q_OBJECT

 private slots:
  void ReadsInOrderWithCurrentDefaults_data() {
    QTest::addColumn<QByteArray>("ini");  // empty: no file at all
    QTest::addColumn<int>("upload");
    QTest::addColumn<int>("autoload");
    QTest::addColumn<int>("refresh_memory");
    QTest::addColumn<int>("refresh_value");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("interface_text");

    // These must equal the texts the test slot presets, because rows that leave a text alone
    // expect it back.
    const QString file = QStringLiteral("test.qdv");
    const QString at = QStringLiteral("AT / PS2");
    // No optional section is read here, so refresh_value stays at the record's own 0 and does not
    // become 255.
    QTest::newRow("no settings file") << QByteArray() << 0 << 0 << 0 << 0 << file << at;
    // A number may be written with a dollar sign: $2 is read as 2.
    QTest::newRow("the four plain sections")
        << QByteArray(
               "[UPLOAD]\nUPLOAD=1\n[AUTOLOAD]\nAUTOLOAD=$2\n[FILE]\nFILE=keys.qdf\n"
               "[INTERFACE]\nINTERFACE=COM3\n")
        << 1 << 2 << 0 << 0 << QStringLiteral("keys.qdf") << QStringLiteral("COM3");
    // The first read stores 1, then the missing UPLOAD in [Version3] falls back to 0.
    QTest::newRow("Version3 without UPLOAD resets Upload")
        << QByteArray("[UPLOAD]\nUPLOAD=1\n[Version3]\nFile=a.qdv\n") << 0 << 0 << 0 << 255
        << QStringLiteral("a.qdv") << at;
    // Unlike UPLOAD, Autoload falls back on its current value, so the 1 survives.
    QTest::newRow("Version3 without Autoload keeps it")
        << QByteArray("[AUTOLOAD]\nAUTOLOAD=1\n[Version3]\nInterface=USB\n") << 0 << 1 << 0 << 255
        << file << QStringLiteral("USB");
    // [KDL] lacks UPLOAD and RefreshValue, so the 1 and 7 of [Version3] give way to 0 and 255.
    // Interface is missing too, but falls back on the current text, COM1.
    QTest::newRow("KDL wins over Version3, RefreshValue back to 255")
        << QByteArray(
               "[Version3]\nUPLOAD=1\nAutoload=1\nFile=v3.qdv\nInterface=COM1\n"
               "RefreshMemory=4096\nRefreshValue=7\n"
               "[KDL]\nAutoload=0\nFile=kdl.qdf\nRefreshMemory=2\n")
        << 0 << 0 << 2 << 255 << QStringLiteral("kdl.qdf") << QStringLiteral("COM1");
    QTest::newRow("RefreshValue 256 keeps the low byte")
        << QByteArray("[KDL]\nRefreshValue=256\n") << 0 << 0 << 0 << 0 << file << at;
    QTest::newRow("RefreshValue -1")
        << QByteArray("[KDL]\nRefreshValue=-1\n") << 0 << 0 << 0 << 255 << file << at;
    QTest::newRow("RefreshValue 0x10")
        << QByteArray("[KDL]\nRefreshValue=0x10\n") << 0 << 0 << 0 << 16 << file << at;
    // Without a prefix ff is not taken as hexadecimal, and the read ends in its fallback.
    QTest::newRow("RefreshValue not a number gives 255")
        << QByteArray("[KDL]\nRefreshValue=ff\n") << 0 << 0 << 0 << 255 << file << at;
    // A comment line is no key, so the section is skipped and upload keeps its 1.
    QTest::newRow("a Version3 without keys counts as missing")
        << QByteArray("[UPLOAD]\nUPLOAD=1\n[Version3]\n; nothing\n") << 1 << 0 << 0 << 0 << file
        << at;
    // A key with nothing after the equals sign is present, so its empty value replaces the text
    // and no fallback applies.
    QTest::newRow("an empty Version3 value empties the file field")
        << QByteArray("[FILE]\nFILE=keys.qdf\n[Version3]\nFile=\n") << 0 << 0 << 0 << 255
        << QString() << at;
    // Autoload under [UPLOAD] is read by no row. File under [FILE] counts, as it differs from FILE
    // in case alone.
    QTest::newRow("a key counts only in the sections that read it")
        << QByteArray("[KDL]\nUPLOAD=1\n[FILE]\nFile=x.qdv\n[UPLOAD]\nAutoload=1\n") << 1 << 0 << 0
        << 255 << QStringLiteral("x.qdv") << at;
    QTest::newRow("names ignore case, values keep theirs")
        << QByteArray("[kdl]\nfile=Keys.QDF\n") << 0 << 0 << 0 << 255 << QStringLiteral("Keys.QDF")
        << at;
  }

  void ReadsInOrderWithCurrentDefaults() {
    QFETCH(QByteArray, ini);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("kdl.ini"));
    if (!ini.isEmpty()) {
      // Local to this block, so its destructor flushes and closes the file before the profile is
      // read.
      QFile out(path);
      QVERIFY(out.open(QIODevice::WriteOnly));
      out.write(ini);
    }
    KdlSettings settings;
    std::string file = "test.qdv";
    std::string interface_text = "AT / PS2";
    ReadKdlSettings(platform::Profile(path.toStdString()), &settings, &file, &interface_text);
    QTEST(settings.upload, "upload");
    QTEST(settings.autoload, "autoload");
    QTEST(settings.refresh_memory, "refresh_memory");
    // Widened because QTEST needs the type of the column, which is int.
    QTEST(static_cast<int>(settings.refresh_value), "refresh_value");
    QTEST(QString::fromStdString(file), "file");
    QTEST(QString::fromStdString(interface_text), "interface_text");
  }
};

KDL_TEST_CLASS(KdlSettingsTest);

}  // namespace
}  // namespace kdl

#include "kdl_settings_test.moc"
