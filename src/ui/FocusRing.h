#pragma once
// The kit's keyboard-focus mark: a ring just outside a control's edge, drawn around whichever
// control the keyboard (Tab, a shortcut, the program itself) gave the focus to, and not after
// a click. Lists and text fields mark their own focus and are left alone; a page's scroller,
// which takes the focus to scroll by the keys, gets the ring like a control.
//
//   FocusRing::install();                        // once, with the dark look
//   FocusRing::setRadius(toggle, 11);            // a capsule; the default suits a button
#include <QRectF>

class QPainter;
class QWidget;

namespace FocusRing {

// Follows the focus in every window of the application from now on.
void install();
// The corner radius of a control's own shape (the ring's is that plus the ring's offset).
void setRadius(QWidget* control, qreal radius);
// The control the ring is drawn around now, or null.
QWidget* current();
// The ring around `shape` (already the ring's own rectangle): also the sidebar's row mark.
void paint(QPainter& painter, const QRectF& shape, qreal radius);

constexpr qreal defaultRadius = 6;
// How far outside the control's edge the ring lies.
constexpr int offset = 2;

}  // namespace FocusRing
