/*
 * Stacks colour fills to make the backdrops, and keeps a rendered copy of the window's one in an
 * image the caller owns. The cached path renders through the plain one, so both show the same
 * layers, then copies the exposed part to the caller's painter.
 */
#include "ui/Backdrops.h"

#include "ui/LiveGraphStyle.h"
#include "ui/Palette.h"

#include <QLinearGradient>
#include <QPainter>
#include <QImage>
#include <QPaintEngine>

void paintWindowBackdrop(QPainter& painter, const QRectF& rect) {
    painter.fillRect(rect, QColor(16, 16, 20));
    painter.fillRect(rect, Palette::windowTint());
    QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
    gradient.setColorAt(0.0, Palette::withOpacity(Palette::indigo(), 0.1));
    gradient.setColorAt(0.5, Qt::transparent);
    gradient.setColorAt(1.0, Palette::withOpacity(Palette::blue(), 0.08));
    painter.fillRect(rect, gradient);
}

void paintCachedWindowBackdrop(QPainter& painter, const QRect& rect, const QSize& size, qreal dpr,
                               QImage& cache) {
    // Drawn in the target's own pixel format, so the blit gives the very pixels a direct paint would.
    const QPaintDevice* target =
        painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
    // The devType check must come first, as only a QImage target may be cast to one; other
    // devices, or no paint engine, get RGB32.
    const QImage::Format format = target && target->devType() == QInternal::Image
                                      ? static_cast<const QImage*>(target)->format()
                                      : QImage::Format_RGB32;
    if (cache.deviceIndependentSize() != QSizeF(size) || cache.devicePixelRatio() != dpr ||
        cache.format() != format) {
        cache = QImage(size * dpr, format);
        // Set before the painter opens, so that it works in logical units: a 400-wide window at
        // ratio 2 has an 800-pixel image, which a 400-wide rect fills.
        cache.setDevicePixelRatio(dpr);
        QPainter layer(&cache);
        paintWindowBackdrop(layer, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    // The cache is opaque: copied as it stands rather than blended over what lies beneath.
    const QPainter::CompositionMode mode = painter.compositionMode();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    LiveGraphStyle::drawImageInBands(painter, rect, cache, dpr);
    // The painter belongs to the caller, who may go on drawing with blending.
    painter.setCompositionMode(mode);
}

void paintSidebarBackdrop(QPainter& painter, const QRectF& rect) {
    painter.fillRect(rect, Palette::makeWhite(0.025));
    painter.fillRect(rect, Palette::sidebarFill());
}
