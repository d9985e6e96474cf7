#include "kdl/library_record.h"

#include <QTest>
#include <cstring>

#include "kdl/test_registry.h"

namespace kdl {
namespace {

class LibraryRecordTest : public QObject {
  Q_OBJECT

 private slots:
  void CarriesTheInterfaceText() {
    InterfaceRecord checked(QStringLiteral("AT / PS2"), true);
    QCOMPARE(QByteArray(checked.data()), QByteArray("AT / PS2 check"));
    InterfaceRecord plain(QStringLiteral("COM2:19200,N,8"), false);
    QCOMPARE(QByteArray(plain.data()), QByteArray("COM2:19200,N,8"));
  }

  // A text too long for the 260 bytes keeps room for " check" and the end.
  void CutsALongTextBeforeTheSuffix() {
    InterfaceRecord record(QString(400, QLatin1Char('A')), true);
    const QByteArray text(record.data());
    QCOMPARE(text.size(), 259);
    QVERIFY(text.endsWith("A check"));
  }

  // The library's result text: up to the first NUL, or the whole record
  // when it left none.
  void ReadsTheResultText() {
    InterfaceRecord record(QStringLiteral("AT"), true);
    std::strcpy(record.data(), " Download OK");
    QCOMPARE(record.text(), QStringLiteral(" Download OK"));
    std::memset(record.data(), 'x', kRecordSize);
    QCOMPARE(record.text(), QString(kRecordSize, QLatin1Char('x')));
  }
};

KDL_TEST_CLASS(LibraryRecordTest);

}  // namespace
}  // namespace kdl

#include "library_record_test.moc"
