#include "kdl/caret_blink.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "kdl/test_registry.h"

namespace kdl {
namespace {

class CaretBlinkTest : public QObject {
  Q_OBJECT

 private slots:
  // A focused field blinks; with nobody at the keyboard the caret stands
  // still (no timer wakes the program), and a key lets it blink again at
  // the platform's rate.
  void StandsStillWhileIdleAndBlinksAgainAtAKey() {
    QApplication::setCursorFlashTime(1000);
    auto* application = static_cast<QApplication*>(QCoreApplication::instance());
    {
      CaretBlink caret(application, 50);
      QLineEdit field;
      field.show();
      field.setFocus();
      QVERIFY(caret.blinking());
      QTRY_VERIFY_WITH_TIMEOUT(!caret.blinking(), 5000);
      QCOMPARE(QApplication::cursorFlashTime(), 0);

      QTest::keyClick(&field, Qt::Key_A);
      QVERIFY(caret.blinking());
      QCOMPARE(QApplication::cursorFlashTime(), 1000);
      QCOMPARE(field.text(), QStringLiteral("a"));
      QTRY_VERIFY_WITH_TIMEOUT(!caret.blinking(), 5000);
    }
    // The platform's rate is back once the object goes.
    QCOMPARE(QApplication::cursorFlashTime(), 1000);
  }
};

KDL_TEST_CLASS(CaretBlinkTest);

}  // namespace
}  // namespace kdl

#include "caret_blink_test.moc"
