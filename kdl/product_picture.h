// The product picture of the main window (Image1) and the window's icon: a
// programmable POS keyboard of our own drawing (a key field under a
// two-line customer display, with the card reader's slot at the side), on
// a transparent ground. packaging/kdl.svg is the same drawing for the
// desktop.
//
// Thread: the GUI thread (pixmaps).
#ifndef QDV_KDL_PRODUCT_PICTURE_H_
#define QDV_KDL_PRODUCT_PICTURE_H_

#include <QIcon>
#include <QPixmap>
#include <QSize>

namespace kdl {

// The picture in a box of `size` (Image1: 41 x 73), the drawing centred.
QPixmap ProductPicture(QSize size);

// The window icon, in the sizes a desktop asks for.
QIcon ProductIcon();

}  // namespace kdl

#endif  // QDV_KDL_PRODUCT_PICTURE_H_
