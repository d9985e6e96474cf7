#include "kdl/form_layout.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <chrono>
#include <cstring>

#include "platform/clock.h"

namespace kdl {

const Placement& PlacementNamed(std::span<const Placement> table, const char* name) {
  for (const Placement& placement : table) {
    if (std::strcmp(placement.name, name) == 0) return placement;
  }
  Q_ASSERT_X(false, "PlacementNamed", name);
  return table.front();
}

void ApplyPlacement(QWidget* widget, const Placement& placement) {
  widget->setObjectName(QLatin1String(placement.name));
  widget->setGeometry(placement.left, placement.top, placement.width, placement.height);
  const QString text = placement.text.toString();
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    label->setTextFormat(Qt::PlainText);           // a file name is never markup
    if (!text.isEmpty()) SetCaption(label, text);  // a picture keeps its size
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    button->setText(text);
  } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    edit->setText(text);
  }
}

void SetCaption(QLabel* label, const QString& text) {
  label->setText(text);
  label->adjustSize();
}

QFont FormFont() {
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(10);
  // The designer's places suit the narrow face; a stand-in is drawn a
  // little narrower so captions end before the values beside them.
  font.setStretch(94);
  return font;
}

int ScaledInterval(uint32_t milliseconds) {
  const auto scaled =
      std::chrono::duration_cast<std::chrono::milliseconds>(platform::ScaledDuration(milliseconds));
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(1, scaled.count()));
}

}  // namespace kdl
