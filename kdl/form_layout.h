// What the two forms share in laying out their controls: a control's
// place as data (name, left, top, width, height, text: the form designer's
// values), the forms' font, labels that size themselves to their text (as
// the designer's labels did), and the timers' intervals on the platform
// clock.
//
// Thread: the GUI thread.
#ifndef QDV_KDL_FORM_LAYOUT_H_
#define QDV_KDL_FORM_LAYOUT_H_

#include <QFont>
#include <QLabel>
#include <QStringView>
#include <QWidget>
#include <cstdint>
#include <span>

namespace kdl {

struct Placement {
  const char* name;  // the object name
  int left, top, width, height;
  QStringView text;  // the caption, or the initial text; may be empty
};

// The placement named `name` in `table`; the program's tables hold every
// name they are asked for.
const Placement& PlacementNamed(std::span<const Placement> table, const char* name);

// Names `widget`, puts it at its place (relative to its parent) and returns
// it; a label with a text is sized to it instead of the designer's size.
template <class W>
W* Place(W* widget, const Placement& placement);
void ApplyPlacement(QWidget* widget, const Placement& placement);

template <class W>
W* Place(W* widget, const Placement& placement) {
  ApplyPlacement(widget, placement);
  return widget;
}

// A label's new caption, the label sized to it.
void SetCaption(QLabel* label, const QString& text);

// "MS Sans Serif" 8 point, about the size it had on a 96 dpi screen;
// fontconfig gives a sans-serif stand-in where the face is missing.
QFont FormFont();

// A timer interval in milliseconds, scaled like every wait of the tool set
// by QDV_TIME_SCALE (platform/clock.h), at least 1.
int ScaledInterval(uint32_t milliseconds);

}  // namespace kdl

#endif  // QDV_KDL_FORM_LAYOUT_H_
