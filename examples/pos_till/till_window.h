// The till window: the events of the keyboard's readers in a list, newest
// last, and what the program shows on the customer display.
//
// The window is told of each event by OnEvent (the device service's
// handler) and writes the display through the service it is given, which
// must outlive it.
#ifndef QDV_EXAMPLES_POS_TILL_TILL_WINDOW_H_
#define QDV_EXAMPLES_POS_TILL_TILL_WINDOW_H_

#include <QMainWindow>
#include <QString>

class DeviceService;
class QLabel;
class QListWidget;

class TillWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit TillWindow(DeviceService* service, QWidget* parent = nullptr);

  // A reader's event: listed, and answered on the customer display.
  void OnEvent(const QString& name, const QString& text);
  // Writes `text` to display row `row` (1 or 2) and shows it here.
  void ShowOnDisplay(int row, const QString& text);

 private:
  DeviceService* service_;
  QListWidget* events_;
  QLabel* display_rows_[2];
};

#endif  // QDV_EXAMPLES_POS_TILL_TILL_WINDOW_H_
