#include "kdl/product_picture.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace kdl {
namespace {

// The drawing's own coordinates: a box of 41 x 73, as Image1 is.
constexpr qreal kWidth = 41;
constexpr qreal kHeight = 73;
constexpr int kKeyColumns = 4;
constexpr int kKeyRows = 6;

void DrawKeyboard(QPainter* p) {
  p->setPen(QPen(QColor(0x26, 0x2B, 0x33), 1));
  p->setBrush(QColor(0x4A, 0x52, 0x5E));
  p->drawRoundedRect(QRectF(3.5, 1.5, 34, 70), 4, 4);

  // The customer display: two lines of text on a lit ground.
  p->setPen(QPen(QColor(0x1B, 0x1F, 0x24), 1));
  p->setBrush(QColor(0x7F, 0xD3, 0xC0));
  p->drawRect(QRectF(7.5, 5.5, 26, 10));
  p->setPen(QPen(QColor(0x1E, 0x5C, 0x50), 1));
  p->drawLine(QPointF(10, 9), QPointF(27, 9));
  p->drawLine(QPointF(10, 12.5), QPointF(22, 12.5));

  // The key field; the last row holds one wide key.
  p->setPen(QPen(QColor(0x1B, 0x1F, 0x24), 0.8));
  for (int row = 0; row < kKeyRows; ++row) {
    for (int column = 0; column < kKeyColumns; ++column) {
      const bool wide = row == kKeyRows - 1 && column > 1;
      if (wide && column == 3) continue;
      const QColor face = row == 0 ? QColor(0xE8, 0xB0, 0x4A) : QColor(0xEE, 0xEF, 0xF1);
      p->setBrush(face);
      p->drawRoundedRect(QRectF(7.5 + column * 6.7, 20.5 + row * 7.6, wide ? 11.7 : 5, 5.6), 1, 1);
    }
  }

  // The card reader's slot along the right-hand side.
  p->setPen(QPen(QColor(0x15, 0x18, 0x1C), 1.4));
  p->drawLine(QPointF(36, 22), QPointF(36, 60));
}

}  // namespace

QPixmap ProductPicture(QSize size) {
  QPixmap picture(size);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal scale = std::min(size.width() / kWidth, size.height() / kHeight);
  painter.translate((size.width() - kWidth * scale) / 2, (size.height() - kHeight * scale) / 2);
  painter.scale(scale, scale);
  DrawKeyboard(&painter);
  return picture;
}

QIcon ProductIcon() {
  QIcon icon;
  for (int side : {16, 24, 32, 48, 64, 128}) icon.addPixmap(ProductPicture(QSize(side, side)));
  return icon;
}

}  // namespace kdl
