// The text caret's blinking, ended while nobody works: the caret of the
// focused field blinks on a timer that wakes the program twice a second, so
// an idle kdl (a till's technician left it open) would never let the
// processor sleep. As GTK's caret does, it blinks while the technician
// works and stands still once kIdle has passed without a key or a mouse
// event; the next such event lets it blink again at the platform's rate.
//
// One object for the application, on its thread, for as long as the
// application runs.
#ifndef QDV_KDL_CARET_BLINK_H_
#define QDV_KDL_CARET_BLINK_H_

#include <QObject>
#include <QTimer>

class QApplication;
class QEvent;

namespace kdl {

class CaretBlink : public QObject {
  Q_OBJECT

 public:
  static constexpr int kIdle = 10000;  // ms, as GTK's blink time-out

  explicit CaretBlink(QApplication* application, int idle_ms = kIdle);
  ~CaretBlink() override;

  bool blinking() const { return blinking_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Stop();

  QApplication* application_;
  QTimer idle_;
  int flash_ms_;  // the platform's blink period, 0 when it blinks not at all
  bool blinking_ = true;
};

}  // namespace kdl

#endif  // QDV_KDL_CARET_BLINK_H_
