// The host layer's message pump run inside Qt's event loop: the thread
// timers and keyboard hooks of the libraries work while kdl waits in Qt,
// and keystrokes that no hook swallowed (the keyboard's typed version
// string) reach the focused widget as key events, as typed text does from a
// real keyboard.
//
// A QSocketNotifier watches the GUI thread's platform::event_fd(); whenever
// it is readable, the pump dispatches what is due (PumpOne until nothing is,
// at most kMaxPerWake items before Qt gets its turn again). The key sink
// hands each keystroke to the application's focus widget as the event of
// TypedKeyEvent; with no widget focused it goes nowhere.
//
// While a library call runs, the library pumps the thread's queue itself;
// Pause() keeps the pump out of it (Qt events processed from within the
// call must not take the replies the library waits for) until Resume().
//
// Thread: make, use and destroy it on the GUI thread. One at a time: it
// sets the process's key sink and clears it when it goes.
#ifndef QDV_KDL_PLATFORM_PUMP_H_
#define QDV_KDL_PLATFORM_PUMP_H_

#include <QObject>
#include <QSocketNotifier>
#include <cstdint>

#include "common/calling_convention.h"

namespace kdl {

class PlatformPump : public QObject {
  Q_OBJECT

 public:
  static constexpr int kMaxPerWake = 256;

  explicit PlatformPump(QObject* parent = nullptr);
  ~PlatformPump() override;

  void Pause();
  void Resume();

 private slots:
  void Pump();

 private:
  static void QDV_STDCALL KeySink(void* context, uint32_t message, uint8_t vk, uint32_t flags);

  QSocketNotifier* notifier_ = nullptr;  // null when the queue has no descriptor
  int paused_ = 0;                       // Pause() calls not yet resumed
};

}  // namespace kdl

#endif  // QDV_KDL_PLATFORM_PUMP_H_
