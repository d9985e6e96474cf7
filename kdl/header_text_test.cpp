/*
 * Checks the four header texts against hand-made records of eight bytes. The rows cover an
 * ordinary keytable, both ends of the nameless language range, the last named language and the
 * smallest and largest length.
 */
#include "kdl/header_text.h"

#include <QTest>

#include "kdl/test_registry.h"

namespace kdl {
namespace {

class HeaderTextTest : public QObject {
  Q_OBJECT

 private slots:
  void Decodes_data() {
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QString>("firmware_id");
    QTest::addColumn<QString>("checksum");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("length");
    // The length is stored high byte first: 01 2E is 1 * 256 + 46 = 302.
    QTest::newRow("GR keytable of 302 bytes")
        << QByteArray("\x12\x34\xAB\xCD\x15\x02\x01\x2E", 8) << QStringLiteral("1234h")
        << QStringLiteral("ABCDh") << QStringLiteral("GR (1502h)") << QStringLiteral("302 Byte");
    // The explicit size of 8 matters here: without it the byte array would end at the first zero
    // byte and be empty.
    QTest::newRow("index 8 names no language")
        << QByteArray("\x00\x0A\x00\x00\x80\x00\x00\x00", 8) << QStringLiteral("000Ah")
        << QStringLiteral("0000h") << QStringLiteral(" (8000h)") << QStringLiteral("0 Byte");
    QTest::newRow("index F names none either")
        << QByteArray("\xFF\xFF\xFF\xFF\xF7\xFF\xFF\xFF", 8) << QStringLiteral("FFFFh")
        << QStringLiteral("FFFFh") << QStringLiteral(" (F7FFh)") << QStringLiteral("65535 Byte");
    QTest::newRow("SP, the last name")
        << QByteArray("\x03\x22\x1A\xD6\x70\x99\x09\x37", 8) << QStringLiteral("0322h")
        << QStringLiteral("1AD6h") << QStringLiteral("SP (7099h)") << QStringLiteral("2359 Byte");
  }
  void Decodes() {
    QFETCH(QByteArray, header);
    qdv::HeaderRecord record{};
    // The copy takes its length from the row, so a row must not be longer than the record.
    std::copy(header.begin(), header.end(), record.begin());
    const HeaderTexts texts = DecodeHeaderTexts(record);
    QTEST(texts.firmware_id, "firmware_id");
    QTEST(texts.checksum, "checksum");
    QTEST(texts.language, "language");
    QTEST(texts.length, "length");
  }
};

KDL_TEST_CLASS(HeaderTextTest);

}  // namespace
}  // namespace kdl

#include "header_text_test.moc"
