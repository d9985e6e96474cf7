/*
 * Runs the platform queue from two triggers, the notifier's wake-up and the last Resume(), which
 * both end in Pump(). The paused_ count gates both, and keystrokes leave through the static
 * KeySink.
 */
#include "kdl/platform_pump.h"

#include <QApplication>
#include <QWidget>

#include "kdl/typed_key_event.h"
#include "platform/keyboard.h"
#include "platform/msgloop.h"

namespace kdl {

PlatformPump::PlatformPump(QObject* parent) : QObject(parent) {
  const int fd = platform::event_fd();
  if (fd >= 0) {
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &PlatformPump::Pump);
  }
  platform::SetKeySink(&KeySink, this);
}

PlatformPump::~PlatformPump() { platform::SetKeySink(nullptr, nullptr); }

void PlatformPump::Pause() {
  if (paused_++ == 0 && notifier_ != nullptr) notifier_->setEnabled(false);
}

// Pauses nest: after two Pause() calls only the second Resume() pumps. A surplus Resume() leaves
// the count at 0.
void PlatformPump::Resume() {
  if (paused_ > 0 && --paused_ == 0 && notifier_ != nullptr) {
    notifier_->setEnabled(true);
    Pump();  // what came meanwhile and the library left
  }
}

void PlatformPump::Pump() {
  // paused_ is tested again before each item, since a handler run by PumpOne may call Pause().
  for (int i = 0; i < kMaxPerWake && paused_ == 0; ++i) {
    if (!platform::PumpOne()) break;
  }
}

void QDV_STDCALL PlatformPump::KeySink(void* /*context*/, uint32_t message, uint8_t vk,
                                       uint32_t flags) {
  QWidget* target = QApplication::focusWidget();
  if (target == nullptr) return;
  std::unique_ptr<QKeyEvent> event = TypedKeyEvent(message, vk, flags);
  // sendEvent delivers before it returns and takes no ownership, so the event can be freed here.
  if (event) QApplication::sendEvent(target, event.get());
}

}  // namespace kdl
