// The main window without a keyboard: start-up, the button rule, the name
// checks, the file dialog, dropping a file, leaving. The commands against
// the libraries and the keyboard are tested end to end in tests/.
#include "kdl/kdl_unit.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QMimeData>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>

#include "kdl/form_layout.h"
#include "kdl/test_registry.h"
#include "platform/clock.h"
#include "platform/ui.h"

namespace kdl {
namespace {

// How long a wait for something that comes on its own may take on a
// loaded machine before the test gives up; passing tests never wait it out.
constexpr int kPatienceMs = 30000;

// Counts the paint events of a widget.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int count() const { return count_; }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++count_;
    return false;
  }

 private:
  int count_ = 0;
};

class KdlUnitTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    folder_.emplace();
    QVERIFY(folder_->isValid());
    old_folder_ = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder_->path()));
    boxes_.emplace();
  }

  void cleanup() {
    form_.reset();
    boxes_.reset();
    QDir::setCurrent(old_folder_);
    folder_.reset();
  }

  void StartUp_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("interface_text");
    QTest::addColumn<bool>("compile");
    QTest::addColumn<bool>("download");
    QTest::addColumn<bool>("upload_shown");
    QTest::addColumn<bool>("timer");
    const QByteArray settings = "[FILE]\nFILE=keys.qdv\n[INTERFACE]\nINTERFACE=USB\n";
    QTest::newRow("no settings, no command line")
        << QByteArray() << QByteArray() << QStringLiteral("test.qdv") << QStringLiteral("AT / PS2")
        << false << true << false << false;
    QTest::newRow("settings") << settings << QByteArray() << QStringLiteral("keys.qdv")
                              << QStringLiteral("USB") << false << true << false << false;
    QTest::newRow("the command line wins")
        << settings << QByteArray("/COM2 shop.qdf") << QStringLiteral("shop.qdf")
        << QStringLiteral("COM2") << true << false << false << false;
    QTest::newRow("a lone slash keeps the settings' interface")
        << settings << QByteArray("/ shop.qdf") << QStringLiteral("shop.qdf")
        << QStringLiteral("USB") << true << false << false << false;
    QTest::newRow("a trailing blank keeps the settings' file")
        << settings << QByteArray("/COM1 shop.qdf ") << QStringLiteral("keys.qdv")
        << QStringLiteral("COM1") << false << true << false << false;
    QTest::newRow("Upload shows the upload button")
        << QByteArray("[UPLOAD]\nUPLOAD=1\n") << QByteArray() << QStringLiteral("test.qdv")
        << QStringLiteral("AT / PS2") << false << true << true << false;
    QTest::newRow("Version3 without UPLOAD hides it again")
        << QByteArray("[UPLOAD]\nUPLOAD=1\n[Version3]\nInterface=COM4\n") << QByteArray()
        << QStringLiteral("test.qdv") << QStringLiteral("COM4") << false << true << false << false;
    QTest::newRow("Autoload starts Timer1, Version3 keeps it")
        << QByteArray("[AUTOLOAD]\nAUTOLOAD=1\n[Version3]\nFile=k.qdf\n") << QByteArray()
        << QStringLiteral("k.qdf") << QStringLiteral("AT / PS2") << true << false << false << true;
    QTest::newRow("KDL clears the Autoload of Version3")
        << QByteArray("[Version3]\nAutoload=1\n[KDL]\nAutoload=0\n") << QByteArray()
        << QStringLiteral("test.qdv") << QStringLiteral("AT / PS2") << false << true << false
        << false;
  }

  void StartUp() {
    QFETCH(QByteArray, ini);
    QFETCH(QByteArray, line);
    if (!ini.isEmpty()) WriteFile("kdl.ini", ini);
    MakeForm(line);
    QVERIFY(!timer()->isActive());  // only FormShow starts it
    form_->show();
    const bool timer_started = timer()->isActive();
    timer()->stop();  // the automatic run is tested end to end
    QTEST(edit()->text(), "file");
    QTEST(combo()->currentText(), "interface_text");
    QTEST(button("Button1")->isEnabled(), "compile");
    QTEST(button("Button2")->isEnabled(), "download");
    QTEST(button("Button3")->isEnabled(), "download");
    QTEST(!button("Button3")->isHidden(), "upload_shown");
    QTEST(timer_started, "timer");
    QCOMPARE(status(), QString());
    QCOMPARE(form_->ApplicationTitle(), QStringLiteral("KDL Download Utility"));
  }

  void WindowAsDesigned() {
    MakeForm();
    QCOMPARE(form_->windowTitle(), QStringLiteral("KDL Download Utility "));
    QCOMPARE(form_->size(), QSize(330, 185));
    QCOMPARE(form_->minimumSize(), form_->maximumSize());
    QCOMPARE(form_->findChild<QWidget*>(QStringLiteral("Image1"))->geometry(),
             QRect(186, 8, 41, 73));
    QVERIFY(!form_->findChild<QLabel*>(QStringLiteral("Image1"))->pixmap().isNull());
    QCOMPARE(button("Button2")->geometry(), QRect(240, 48, 75, 25));
    QCOMPARE(button("Button2")->text(), QStringLiteral("&Download"));
    QCOMPARE(edit()->geometry(), QRect(16, 134, 177, 21));
    QStringList items;
    for (int i = 0; i < combo()->count(); ++i) items << combo()->itemText(i);
    QCOMPARE(items, QStringList({"AT / PS2", "USB", "COM1", "COM2", "COM3", "COM4"}));
    QVERIFY(combo()->isEditable());
    QCOMPARE(timer()->interval(), ScaledInterval(1000));
    auto* bar = form_->findChild<QProgressBar*>(QStringLiteral("ProgressBar1"));
    QVERIFY(bar->isHidden());
    QCOMPARE(bar->maximum(), 100);
    QCOMPARE(form_->findChild<QLabel*>(QStringLiteral("Label4"))->buddy(), edit());

    // The tab order: interface, file, "...", Compile, Download, Upload, Exit.
    const char* const order[] = {"ComboBox1", "Edit1",   "Button5", "Button1",
                                 "Button2",   "Button3", "Button4"};
    for (size_t i = 0; i + 1 < std::size(order); ++i) {
      // The box's own edit field and the labels stand between them.
      QWidget* next = form_->findChild<QWidget*>(QLatin1String(order[i]))->nextInFocusChain();
      while (next->objectName().isEmpty() || next->focusPolicy() == Qt::NoFocus) {
        next = next->nextInFocusChain();
      }
      QCOMPARE(next->objectName(), QLatin1String(order[i + 1]));
    }
  }

  // Every change of the file field applies the rule; the upload button
  // follows the download button but keeps its visibility.
  void ButtonRuleOnEveryChange() {
    MakeForm();
    form_->show();
    const struct {
      const char* text;
      bool compile, download;
    } kSteps[] = {{"keys.QDF", true, false},
                  {"keys", false, false},
                  {"keys.qDv", false, true},
                  {"keys.qdv.bak", false, false}};
    for (const auto& step : kSteps) {
      QTest::keyClick(edit(), Qt::Key_A, Qt::ControlModifier);
      QTest::keyClicks(edit(), QLatin1String(step.text));
      QCOMPARE(edit()->text(), QLatin1String(step.text));
      QCOMPARE(button("Button1")->isEnabled(), step.compile);
      QCOMPARE(button("Button2")->isEnabled(), step.download);
      QCOMPARE(button("Button3")->isEnabled(), step.download);
      QVERIFY(button("Button3")->isHidden());
    }
  }

  // At start the focus is on the first control of the tab order, the
  // interface box, where it shows; Space there opens no question.
  void StartsWithTheFocusOnTheInterfaceBox() {
    MakeForm();
    form_->show();
    QVERIFY(QTest::qWaitForWindowActive(form_.get(), kPatienceMs));
    QWidget* focused = QApplication::focusWidget();
    QVERIFY(focused != nullptr);
    QVERIFY2(focused == combo() || combo()->isAncestorOf(focused),
             qPrintable(focused->objectName()));
    QTest::keyClick(focused, Qt::Key_Space);
    QVERIFY(boxes_->shown().empty());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), edit());
  }

  // A library that reports once per source line, with the same percentage
  // for thousands of lines: the bar is repainted and Qt's events run when
  // the percentage changes, or when 50 ms have passed since they last ran.
  void ProgressRepaintsOnlyOnChangeOrAfterAWhile() {
    MakeForm();
    form_->show();
    auto* bar = form_->findChild<QProgressBar*>(QStringLiteral("ProgressBar1"));
    form_->BusyOn();
    PaintCounter paints(bar);
    int event_runs = 0;  // a timer of no interval fires once in every run
    QTimer each_run;
    connect(&each_run, &QTimer::timeout, [&] { ++event_runs; });
    each_run.start(0);
    constexpr int kCalls = 20000;
    const uint64_t start = platform::TickCount64();
    for (int i = 0; i < kCalls; ++i) form_->ShowProgress(37);
    const uint64_t elapsed = platform::TickCount64() - start;
    each_run.stop();
    // One run for the percentage, then at most one per 50 ms.
    const int bound = 2 + static_cast<int>(elapsed / 50);
    QVERIFY2(paints.count() <= bound,
             qPrintable(QStringLiteral("%1 paints in %2 ms").arg(paints.count()).arg(elapsed)));
    QVERIFY2(event_runs <= bound,
             qPrintable(QStringLiteral("%1 event runs in %2 ms").arg(event_runs).arg(elapsed)));
    QCOMPARE(bar->value(), 37);

    // Every new percentage shows at once.
    const int before = paints.count();
    for (int percent = 38; percent <= 100; ++percent) {
      form_->ShowProgress(percent);
      QCOMPARE(bar->value(), percent);
    }
    QVERIFY(paints.count() - before >= 100 - 38 + 1);
    form_->BusyOff();
  }

  // Becoming the active window applies the rule again.
  void ActivationAppliesTheRule() {
    MakeForm();
    form_->show();
    QVERIFY(QTest::qWaitForWindowActive(form_.get(), kPatienceMs));
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other, kPatienceMs));
    button("Button1")->setEnabled(true);
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get(), kPatienceMs));
    QVERIFY(!button("Button1")->isEnabled());
  }

  // Failing the name check, a command loads no library and asks nothing.
  void NameChecks_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("autoload_after");
    QTest::newRow("download of .qdv alone") << QStringLiteral(".qdv") << QStringLiteral("Button2")
                                            << QStringLiteral(" Invalid QDV filename!") << 0;
    QTest::newRow("upload of .qdv alone") << QStringLiteral("/k/.qdv") << QStringLiteral("Button3")
                                          << QStringLiteral(" Invalid QDV filename!") << 1;
    QTest::newRow("compile of .qdf alone") << QStringLiteral(".QDF") << QStringLiteral("Button1")
                                           << QStringLiteral(" Invalid QDF filename!") << 1;
  }
  void NameChecks() {
    QFETCH(QString, file);
    QFETCH(QString, button);
    const QByteArray button_name = button.toLatin1();
    WriteFile("kdl.ini", "[UPLOAD]\nUPLOAD=1\n");
    MakeForm();
    form_->show();
    form_->Settings().autoload = 1;
    edit()->setText(file);
    QVERIFY(this->button(button_name.constData())->isEnabled());
    QTest::mouseClick(this->button(button_name.constData()), Qt::LeftButton);
    QTEST(status(), "status");
    QTEST(form_->Settings().autoload, "autoload_after");
    QVERIFY(boxes_->shown().empty());
  }

  void DroppedFileFillsTheField() {
    MakeForm();
    form_->show();
    QVERIFY(form_->acceptDrops());
    Drop({QUrl::fromLocalFile(QStringLiteral("/keys/shop.qdf")),
          QUrl::fromLocalFile(QStringLiteral("/keys/other.qdv"))});
    QCOMPARE(edit()->text(), QStringLiteral("/keys/shop.qdf"));
    QVERIFY(button("Button1")->isEnabled());
    Drop({QUrl(QStringLiteral("https://example.invalid/x.qdv"))});  // no local name
    QCOMPARE(edit()->text(), QStringLiteral("/keys/shop.qdf"));
  }

  void FileDialog() {
    WriteFile("keys.qdf", "TYPE VB22\n");
    MakeForm();
    form_->show();
    edit()->setText(folder_->filePath(QStringLiteral("test.qdv")));
    QStringList filters;
    QString title;
    WithDialog([&](QFileDialog* dialog) {
      filters = dialog->nameFilters();
      title = dialog->windowTitle();
      dialog->reject();
    });
    QTest::mouseClick(button("Button5"), Qt::LeftButton);
    QCOMPARE(edit()->text(), folder_->filePath(QStringLiteral("test.qdv")));  // a cancel keeps it
    QCOMPARE(title, QStringLiteral("Select File"));
    QCOMPARE(filters, OpenDialogNameFilters(kOpenDialogFilter));

    WithDialog([&](QFileDialog* dialog) {
      dialog->selectFile(folder_->filePath(QStringLiteral("keys.qdf")));
      static_cast<QDialog*>(dialog)->accept();  // as the Open button does
    });
    QTest::mouseClick(button("Button5"), Qt::LeftButton);
    QCOMPARE(edit()->text(), folder_->filePath(QStringLiteral("keys.qdf")));
  }

  // Each filter shows the designer's description and matches its patterns
  // in any case.
  void FiltersOfTheFileDialog() {
    QCOMPARE(OpenDialogNameFilters(kOpenDialogFilter),
             QStringList({"Zarn Files (*.*) (*.[qQ][dD][vV] *.[qQ][dD][fF])",
                          "QDV File (*.qdv) (*.[qQ][dD][vV])", "QDF File (*.qdf) (*.[qQ][dD][fF])",
                          "All Files (*.*) (*)"}));
  }

  void ExitAndCloseBoxEndTheProgram() {
    MakeForm();
    form_->show();
    QSignalSpy ended(form_.get(), &TForm1::terminateRequested);
    QTest::mouseClick(button("Button4"), Qt::LeftButton);
    QCOMPARE(ended.count(), 1);
    form_->close();
    QCOMPARE(ended.count(), 2);
  }

  // Autoload 0: the tick does nothing, whoever started the timer.
  void TickWithoutAutoloadDoesNothing() {
    MakeForm();
    form_->show();
    QSignalSpy ended(form_.get(), &TForm1::terminateRequested);
    form_->Timer1Timer();
    QCOMPARE(form_->ApplicationTitle(), QStringLiteral("KDL Download Utility"));
    QCOMPARE(status(), QString());
    QCOMPARE(ended.count(), 0);
  }

 private:
  void MakeForm(const QByteArray& line = QByteArray()) {
    form_ = std::make_unique<TForm1>(SplitCommandLine(line.toStdString()));
  }

  void WriteFile(const char* name, const QByteArray& bytes) {
    QFile file(folder_->filePath(QLatin1String(name)));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }

  void Drop(const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form_.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form_.get(), &drop);
  }

  // Runs `act` on the file dialog once it is open.
  void WithDialog(std::function<void(QFileDialog*)> act) {
    QTimer::singleShot(0, [this, act] {
      auto* dialog = form_->findChild<QFileDialog*>(QStringLiteral("OpenDialog1"));
      if (dialog == nullptr || !dialog->isVisible()) return WithDialog(act);
      act(dialog);
    });
  }

  QLineEdit* edit() const { return form_->findChild<QLineEdit*>(QStringLiteral("Edit1")); }
  QComboBox* combo() const { return form_->findChild<QComboBox*>(QStringLiteral("ComboBox1")); }
  QTimer* timer() const { return form_->findChild<QTimer*>(QStringLiteral("Timer1")); }
  QPushButton* button(const char* name) const {
    return form_->findChild<QPushButton*>(QLatin1String(name));
  }
  QString status() const {
    return form_->findChild<QStatusBar*>(QStringLiteral("StatusBar1"))->currentMessage();
  }

  std::optional<QTemporaryDir> folder_;
  QString old_folder_;
  std::optional<platform::ScriptedMessageBoxes> boxes_;
  std::unique_ptr<TForm1> form_;
};

KDL_TEST_CLASS(KdlUnitTest);

}  // namespace
}  // namespace kdl

#include "kdl_unit_test.moc"
