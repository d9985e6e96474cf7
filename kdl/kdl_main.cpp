// kdl, the technician's window program: compile a keytable source,
// download it into the keyboard (or refresh the keyboard's keytable),
// upload the keyboard's keytable, show the installation's facts and run
// the whole of it by itself when kdl.ini says Autoload.
//
// Exit status 0 when the program was ended (Exit, the close box, or an
// automatic run that went well); 1 when it could not start.
#include <QApplication>
#include <QMessageBox>
#include <exception>
#include <string>
#include <vector>

#include "kdl/caret_blink.h"
#include "kdl/command_line.h"
#include "kdl/kdl_unit.h"
#include "kdl/message_box_dialog.h"
#include "kdl/product_picture.h"

namespace {

// An exception that escapes an event handler is shown in a box and the
// program goes on, as the Windows class library's did.
class KdlApplication : public QApplication {
 public:
  using QApplication::QApplication;

  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
      QMessageBox::critical(activeWindow(), QLatin1String(kdl::kApplicationTitle),
                            QString::fromUtf8(e.what()));
    } catch (...) {
      QMessageBox::critical(activeWindow(), QLatin1String(kdl::kApplicationTitle),
                            QStringLiteral("Unknown exception"));
    }
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Qt takes its own options (-platform, -geometry, ...) out of argv; the
  // words after them are the program's command line.
  KdlApplication application(argc, argv);
  try {
    const kdl::CommandLineWords words =
        kdl::SplitCommandLine(kdl::JoinArguments(std::vector<std::string>(argv + 1, argv + argc)));
    // No application display name: Qt would append it to every window's
    // title. The application title is the main window's (kdl_unit.h).
    QApplication::setWindowIcon(kdl::ProductIcon());
    QApplication::setQuitOnLastWindowClosed(false);  // the main window ends the program
    kdl::CaretBlink caret(&application);
    kdl::TForm1 form1(words);
    kdl::MessageBoxDialogs boxes(&form1);
    QObject::connect(&form1, &kdl::TForm1::terminateRequested, &application, &QApplication::quit,
                     Qt::QueuedConnection);
    form1.show();
    return QApplication::exec();
  } catch (const std::exception& e) {
    QMessageBox::critical(nullptr, QLatin1String(kdl::kApplicationTitle),
                          QString::fromUtf8(e.what()));
  }
  return 1;
}
