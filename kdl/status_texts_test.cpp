/*
 * Checks the computed status and question texts against literal strings. The transfer and upload
 * tests are table-driven: each _data function supplies rows to the function of the same name, and
 * the rows crowd around the limit of 255 and the sign of the result. The remaining tests compare
 * single calls, including the byte form of the accent and the line breaks of the upload question.
 */
#include "kdl/status_texts.h"

#include <QTest>
#include <climits>

#include "kdl/test_registry.h"

namespace kdl {
namespace {

class StatusTextsTest : public QObject {
  Q_OBJECT

 private slots:
  void TransferResults_data() {
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("success");
    // The sign is written apart from the digits: the magnitude 7 is padded to "07" and the minus
    // goes before it.
    QTest::newRow("-7, file not found")
        << -7 << QStringLiteral("qdv file not found")
        << QStringLiteral(" Err: qdv file not found (-07h)") << false;
    QTest::newRow("18") << 18 << QStringLiteral("Download error")
                        << QStringLiteral(" Err: Download error (12h)") << false;
    QTest::newRow("0") << 0 << QStringLiteral("x") << QStringLiteral(" Err: x (00h)") << false;
    // With the next row this pins the limit: 254 is still wrapped as an error, 255 returns the
    // library's text untouched.
    QTest::newRow("254 is the last error")
        << 254 << QStringLiteral("x") << QStringLiteral(" Err: x (FEh)") << false;
    QTest::newRow("255 is a success")
        << 255 << QStringLiteral(" Download OK") << QStringLiteral(" Download OK") << true;
    // Two digits are a minimum width, not a limit, so a magnitude of 0x147 keeps all three.
    QTest::newRow("-47, three digits")
        << -0x147 << QStringLiteral("USB") << QStringLiteral(" Err: USB (-147h)") << false;
    // 2147483648 does not fit in 32 bits; the row holds only while the magnitude is taken in 64.
    QTest::newRow("the most negative code")
        << INT_MIN << QStringLiteral("x") << QStringLiteral(" Err: x (-80000000h)") << false;
  }
  void TransferResults() {
    QFETCH(int, result);
    QFETCH(QString, text);
    QTEST(TransferStatus(result, text), "status");
    QTEST(TransferSucceeded(result), "success");
  }

  void UploadResults_data() {
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("status");
    QTest::newRow("4096 bytes") << 4096 << QStringLiteral(" 4096 Bytes read!");
    QTest::newRow("255 bytes") << 255 << QStringLiteral(" 255 Bytes read!");
    // A result of 0 is an error for an upload too, not a read of 0 bytes.
    QTest::newRow("0 with a text") << 0 << QStringLiteral(" Err: no answer (00h)");
    QTest::newRow("negative") << -5 << QStringLiteral(" Err: no answer (-05h)");
  }
  void UploadResults() {
    QFETCH(int, result);
    QTEST(UploadStatus(result, QStringLiteral("no answer")), "status");
  }

  void CompileResultsAreShownNegated() {
    QCOMPARE(CompileFailureStatus(-3), QStringLiteral(" Error (3)!"));
    QCOMPARE(CompileQuestion(-3), QStringLiteral("Errorcode: 3\nView error output file?"));
    // Negation applies to either sign, so a positive result gains a minus.
    QCOMPARE(CompileFailureStatus(2), QStringLiteral(" Error (-2)!"));
    QCOMPARE(CompileFailureStatus(INT_MIN), QStringLiteral(" Error (2147483648)!"));
  }

  void AcuteAccentNotApostrophe() {
    // C2 B4 is the UTF-8 form of U+00B4. The literal ends after \xB4 because the "t" that follows
    // is no hex digit.
    QCOMPARE(kCompilerMissingStatus.toString().toUtf8(),
             QByteArray(" Error: Can\xC2\xB4t load QDVC32.DLL !"));
  }

  void UploadQuestionQuotesTheFileNamePart() {
    QCOMPARE(UploadQuestion(QStringLiteral("keys.qdv")),
             QStringLiteral("This function is a beta release.\n\nKeytable of the connected Zarn "
                            "keyboard\nwill be saved in \"keys.qdv\".\nDon't use keyboard or "
                            "mouse at upload!\nContinue?"));
    QCOMPARE(OverwriteQuestion(QStringLiteral("/k/keys.qdv")),
             QStringLiteral("Overwrite '/k/keys.qdv'?"));
  }
};

KDL_TEST_CLASS(StatusTextsTest);

}  // namespace
}  // namespace kdl

#include "status_texts_test.moc"
