#pragma once
// The parts of a live graph drawn straight, to hold a graph's cached and piecewise drawing to.
#include "ui/LiveGraphStyle.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QSize>

namespace GraphParts {

// A graph's backdrop and grid on `under`, with no cached layer, for its data to go over.
inline QImage plainBackdrop(QSize size, const QColor& accent, const QColor& under) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(under);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    LiveGraphStyle::paintGraphBackdrop(p, QRectF(QPointF(0, 0), QSizeF(size)), accent);
    LiveGraphStyle::gridlineRenderer(p, QSizeF(size));
    return image;
}

}  // namespace GraphParts
