/*
 * Runs real modal boxes and checks the answer, caption, text and icon. ShowMessageBoxDialog blocks
 * until its box closes, so a BoxPresser has to be armed beforehand: its timer fires inside the
 * box's own event loop, notes what is shown and closes the box. One test calls the dialog directly
 * for a table of buttons, the other goes through the host layer's ShowMessageBox.
 */
#include "kdl/message_box_dialog.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "kdl/test_registry.h"

namespace kdl {
namespace {

// Presses `button` of the box once it shows (NoButton: Escape) and notes
// its caption, text and icon.
struct BoxPresser {
  explicit BoxPresser(QMessageBox::StandardButton press) : button(press) {}

  QMessageBox::StandardButton button;
  QString caption, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;

  // Queues one look at the active modal widget and queues itself again until that is a message
  // box. The timer's lambda holds this object, so the presser must live until the box has closed.
  void Arm() {
    QTimer::singleShot(0, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return Arm();
      // These are copied before the press, because the box is a local of ShowMessageBoxDialog and
      // is gone once that returns.
      caption = box->windowTitle();
      text = box->text();
      icon = box->icon();
      if (button == QMessageBox::NoButton) {
        // The key takes the box's own Escape handling, so this exercises the escape button set for
        // each button set, which a click would not.
        QTest::keyClick(box, Qt::Key_Escape);
      } else {
        box->button(button)->click();
      }
    });
  }
};

class MessageBoxDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void AnswersWithTheWindowsButton_data() {
    // The enums travel as int, which needs no registration with Qt's meta-type system, and are
    // cast back in the test.
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("press");
    QTest::addColumn<int>("answer");
    const auto add = [](const char* name, platform::MessageButtons buttons,
                        QMessageBox::StandardButton press, int answer) {
      QTest::newRow(name) << static_cast<int>(buttons) << static_cast<int>(press) << answer;
    };
    add("Yes of Yes/No", platform::MessageButtons::kYesNo, QMessageBox::Yes, platform::kIdYes);
    add("No of Yes/No", platform::MessageButtons::kYesNo, QMessageBox::No, platform::kIdNo);
    add("Escape on Yes/No is No", platform::MessageButtons::kYesNo, QMessageBox::NoButton,
        platform::kIdNo);
    add("OK", platform::MessageButtons::kOk, QMessageBox::Ok, platform::kIdOk);
    // The only button is also the escape button, so Escape gives the same id as pressing OK.
    add("Escape on OK is OK", platform::MessageButtons::kOk, QMessageBox::NoButton,
        platform::kIdOk);
    add("Cancel of OK/Cancel", platform::MessageButtons::kOkCancel, QMessageBox::Cancel,
        platform::kIdCancel);
    add("Ignore", platform::MessageButtons::kAbortRetryIgnore, QMessageBox::Ignore,
        platform::kIdIgnore);
    add("Retry", platform::MessageButtons::kRetryCancel, QMessageBox::Retry, platform::kIdRetry);
  }
  void AnswersWithTheWindowsButton() {
    QFETCH(int, buttons);
    QFETCH(int, press);
    QWidget owner;
    owner.show();
    BoxPresser presser(static_cast<QMessageBox::StandardButton>(press));
    presser.Arm();
    const int answer = ShowMessageBoxDialog(
        &owner, {"Download keytable", "Continue ?", static_cast<platform::MessageButtons>(buttons),
                 platform::MessageIcon::kWarning});
    // QTEST compares with the row's column of this name, so the expected answer needs no QFETCH.
    QTEST(answer, "answer");
    QCOMPARE(presser.caption, QStringLiteral("Download keytable"));
    QCOMPARE(presser.text, QStringLiteral("Continue ?"));
    QCOMPARE(presser.icon, QMessageBox::Warning);
  }

  // Installed, the dialogs serve every box of the host layer, the libraries'
  // texts in their code page included; the previous handler comes back.
  void ServesTheHostLayersBoxes() {
    QWidget owner;
    int answer = 0;
    BoxPresser presser(QMessageBox::Ok);
    {
      // The inner scope destroys the dialogs before the last check, which looks for the handler
      // that was there before.
      MessageBoxDialogs dialogs(&owner);
      presser.Arm();
      answer =
          platform::ShowMessageBox({"Error", "Can\xB4t load QDVFUNC.DLL",
                                    platform::MessageButtons::kOk, platform::MessageIcon::kError});
    }
    QCOMPARE(answer, platform::kIdOk);
    // The single byte B4 must arrive as U+00B4; read as UTF-8 it would be an invalid sequence.
    QCOMPARE(presser.text, QStringLiteral("Can\u00B4t load QDVFUNC.DLL"));
    QCOMPARE(presser.icon, QMessageBox::Critical);
    // This expects that no handler was installed when the test began.
    QVERIFY(!platform::GetMessageBoxHandler());
  }
};

KDL_TEST_CLASS(MessageBoxDialogTest);

}  // namespace
}  // namespace kdl

#include "message_box_dialog_test.moc"
