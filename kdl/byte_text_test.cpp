/*
 * Checks that decoding picks the right spelling and that encoding in that spelling gives the same
 * bytes. A table of rows drives the first test, a loop over single bytes the second, and the last
 * covers text that has to leave as UTF-8.
 */
#include "kdl/byte_text.h"

#include <QTest>
#include <string>

#include "kdl/test_registry.h"

namespace kdl {
namespace {

class ByteTextTest : public QObject {
  Q_OBJECT

 private slots:
  void Decodes_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("western");
    QTest::newRow("a library's own text")
        << QByteArray("Can\xB4t open COM1.") << QStringLiteral("Can\u00B4t open COM1.") << true;
    QTest::newRow("a UTF-8 name quoted by a library")
        << QByteArray("qdv file not found: /home/j\xC3\xBCrgen/k.qdv")
        << QStringLiteral("qdv file not found: /home/j\u00FCrgen/k.qdv") << false;
    // 80 cannot start a UTF-8 sequence, so the table applies and gives U+20AC, not the control
    // U+0080.
    QTest::newRow("the euro of Windows-1252")
        << QByteArray("\x80 5") << QStringLiteral("\u20AC 5") << true;
    QTest::newRow("Latin-1 of an old kdl.ini")
        << QByteArray("K\xFChl.qdf") << QStringLiteral("K\u00FChl.qdf") << true;
    // C3 BC alone would read as one U+00FC, but the lone FC breaks the UTF-8, so each of the bytes
    // is read singly.
    QTest::newRow("UTF-8 and Windows-1252 mixed is Windows-1252")
        << QByteArray("\xC3\xBC \xFC") << QStringLiteral("\u00C3\u00BC \u00FC") << true;
    QTest::newRow("an unassigned byte") << QByteArray("a\x81") << QStringLiteral("a\u0081") << true;
    QTest::newRow("ASCII") << QByteArray("test.qdv") << QStringLiteral("test.qdv") << false;
    // No bytes means no decoding error, so the spelling is UTF-8.
    QTest::newRow("empty") << QByteArray() << QString() << false;
  }
  void Decodes() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(bool, western);
    const ByteText decoded = DecodeByteText(bytes.toStdString());
    QCOMPARE(decoded.text, text);
    QCOMPARE(decoded.spelling == TextSpelling::kWindows1252, western);
    QCOMPARE(LibraryText(bytes.toStdString()), text);
    // Written back in its spelling, a text is its bytes again.
    QCOMPARE(EncodeByteText(decoded.text, decoded.spelling), bytes);
  }

  // Every byte string of one byte comes back from its text.
  void EveryByteComesBack() {
    // 01 to 7F are valid UTF-8 on their own; 80 to FF are not and take the Windows-1252 path,
    // unassigned bytes included.
    for (int byte = 1; byte < 256; ++byte) {
      const std::string bytes(1, static_cast<char>(byte));
      const ByteText decoded = DecodeByteText(bytes);
      QCOMPARE(EncodeByteText(decoded.text, decoded.spelling), QByteArray(bytes.data(), 1));
    }
  }

  // A character Windows-1252 lacks: the text goes in UTF-8.
  void WithoutAWesternByteTheTextIsUtf8() {
    // U+00FC has a Windows-1252 byte but U+2500 has none, and one such character switches the
    // whole text.
    const QString text = QStringLiteral("K\u00FChl \u2500.qdv");
    QCOMPARE(EncodeByteText(text, TextSpelling::kWindows1252), text.toUtf8());
    QCOMPARE(EncodeByteText(QStringLiteral("K\u00FChl.qdv"), TextSpelling::kUtf8),
             QByteArray("K\xC3\xBChl.qdv"));
  }
};

KDL_TEST_CLASS(ByteTextTest);

}  // namespace
}  // namespace kdl

#include "byte_text_test.moc"
