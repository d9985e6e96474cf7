// pos-till: a till window in Qt 6 Widgets on the POS keyboard's device
// service library. The library's loop is joined to Qt's through a
// QSocketNotifier on qdv_event_fd: whenever it is readable, qdv_dispatch
// runs the library's hook, timers and callbacks on the GUI thread.
//
// Each reader event is listed in the window, answered on the customer
// display, and printed on stdout as one line, as pos-events prints it
// ("barcode 4006381333931"), so a script or a test can follow the till.
//
//     pos-till [--language US|GR|FR|UK|SG|SF|IT|SP] [--interface TEXT]
#include <QApplication>
#include <QSocketNotifier>
#include <QStringList>
#include <cstdio>

#include "device_service.h"
#include "till_window.h"

namespace {

const QStringList kLanguages = {"US", "GR", "FR", "UK", "SG", "SF", "IT", "SP"};

// One event as one line of UTF-8: control characters as \xNN, the backslash
// doubled.
void PrintEvent(const QString& name, const QString& text) {
  QByteArray line = name.toUtf8() + ' ';
  for (QChar c : text) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
      line += QString::asprintf("\\x%02X", c.unicode()).toLatin1();
    } else if (c == '\\') {
      line += "\\\\";
    } else {
      line += QString(c).toUtf8();
    }
  }
  std::printf("%s\n", line.constData());
  std::fflush(stdout);
}

int Fail(const QString& message) {
  std::fprintf(stderr, "pos-till: %s\n", qPrintable(message));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QStringList arguments = QApplication::arguments();
  int language = -1;
  QByteArray interface_text = "AT";
  for (int i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == "--language" && i + 1 < arguments.size()) {
      language = kLanguages.indexOf(arguments[++i]);
      if (language < 0) return Fail("unknown language " + arguments[i]);
    } else if (arguments[i] == "--interface" && i + 1 < arguments.size()) {
      interface_text = arguments[++i].toLatin1();
    } else {
      return Fail("usage: pos-till [--language CODE] [--interface TEXT]");
    }
  }

  DeviceService service;
  TillWindow* window = nullptr;
  QString error;
  if (!service.Open(
          [&window](const QString& name, const QString& text) {
            PrintEvent(name, text);
            if (window != nullptr) window->OnEvent(name, text);
          },
          &error))
    return Fail(error);
  if (language < 0) {
    language = service.HeaderLanguage(interface_text.constData(), &error);
    if (language < 0) return Fail(error + "; name the language with --language");
  }
  service.SetLanguage(language);
  std::printf("language %s\n", qPrintable(kLanguages[language]));

  TillWindow till(&service);
  window = &till;
  if (service.OpenDisplay()) {
    till.ShowOnDisplay(1, "Welcome");
    till.ShowOnDisplay(2, "Please swipe your card");
  }

  QSocketNotifier notifier(service.EventFd(), QSocketNotifier::Read);
  QObject::connect(&notifier, &QSocketNotifier::activated,
                   [&service] { service.Dispatch(); });
  till.show();
  std::printf("ready\n");
  std::fflush(stdout);
  const int status = app.exec();
  window = nullptr;
  return status;
}
