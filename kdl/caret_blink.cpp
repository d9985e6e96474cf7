/*
 * Filters the application's events and switches the application-wide cursor flash time. Input
 * restarts a single-shot timer; when that runs out, Stop sets the flash time to 0 until the next
 * input.
 */
#include "kdl/caret_blink.h"

#include <QApplication>
#include <QEvent>

namespace kdl {
namespace {

// What a person does at the keyboard or with the mouse.
bool IsInput(QEvent::Type type) {
  switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ShortcutOverride:
      return true;
    default:
      return false;
  }
}

}  // namespace

CaretBlink::CaretBlink(QApplication* application, int idle_ms)
    : application_(application), flash_ms_(QApplication::cursorFlashTime()) {
  idle_.setSingleShot(true);
  idle_.setInterval(idle_ms);
  connect(&idle_, &QTimer::timeout, this, &CaretBlink::Stop);
  application_->installEventFilter(this);
  idle_.start();
}

CaretBlink::~CaretBlink() {
  application_->removeEventFilter(this);
  // While blinking, the saved rate is already in force; after Stop it is 0 and has to be put back.
  if (!blinking_) QApplication::setCursorFlashTime(flash_ms_);
}

bool CaretBlink::eventFilter(QObject* watched, QEvent* event) {
  if (IsInput(event->type())) {
    // Only the first input after a pause sets the rate; later ones just restart the timer.
    if (!blinking_) {
      blinking_ = true;
      QApplication::setCursorFlashTime(flash_ms_);
    }
    idle_.start();  // from now
  }
  return QObject::eventFilter(watched, event);
}

void CaretBlink::Stop() {
  blinking_ = false;
  QApplication::setCursorFlashTime(0);
}

}  // namespace kdl
