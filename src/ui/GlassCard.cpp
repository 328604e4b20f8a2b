#include "ui/GlassCard.h"

#include "ui/Palette.h"

#include <QHideEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QtMath>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {
// Stands in for the ultra-thin material over the dark window backdrop.
const QColor& materialBase() {
    static const QColor c(44, 44, 52, 120);
    return c;
}
}  // namespace

void glassCardBackground(QPainter& painter, const QRectF& rect, qreal cornerRadius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(rect, cornerRadius, cornerRadius);
    painter.fillPath(shape, materialBase());
    painter.fillPath(shape, Palette::cardFill());

    // Stroke centred half a border width inside the edge, so the whole line lies within.
    const qreal width = 0.5;
    QPainterPath border;
    const QRectF inner = rect.adjusted(width / 2, width / 2, -width / 2, -width / 2);
    const qreal r = qMax<qreal>(0, cornerRadius - width / 2);
    border.addRoundedRect(inner, r, r);
    QPen pen(Palette::cardBorder(), width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(border);
    painter.restore();
}

GlassCard::GlassCard(qreal cornerRadius, QWidget* parent)
    : QWidget(parent), cornerRadius_(cornerRadius) {}

void GlassCard::paintEvent(QPaintEvent* event) {
    // Between its rounded ends a card's rows are all alike, so one render of the two ends and a
    // strip of middle rows at the card's width serves every height: live cards repaint what lies
    // under their figures every second, and blits cost far less than the antialiased fills.
    const int edge = qCeil(cornerRadius_) + 4;
    const int strip = 32;
    QPainter p(this);
    if (height() < 2 * edge) {
        glassCardBackground(p, QRectF(rect()), cornerRadius_);
        return;
    }
    const qreal dpr = devicePixelRatioF();
    const QSize sliceSize(width(), 2 * edge + strip);
    if (slices_.deviceIndependentSize() != QSizeF(sliceSize) || slices_.devicePixelRatio() != dpr) {
        slices_ = QPixmap(sliceSize * dpr);
        slices_.setDevicePixelRatio(dpr);
        slices_.fill(Qt::transparent);
        QPainter layer(&slices_);
        glassCardBackground(layer, QRectF(QPointF(0, 0), QSizeF(sliceSize)), cornerRadius_);
    }
    const QRect exposed = event->rect();
    const auto blit = [&](int top, int sourceTop, int rows) {
        const QRect dest = QRect(0, top, width(), rows) & exposed;
        if (dest.isEmpty()) return;
        const QRectF source(dest.x() * dpr, (sourceTop + dest.y() - top) * dpr, dest.width() * dpr,
                            dest.height() * dpr);
        p.drawPixmap(dest, slices_, source);
    };
    blit(0, 0, edge);
    for (int y = edge; y < height() - edge; y += strip)
        blit(y, edge, qMin(strip, height() - edge - y));
    blit(height() - edge, edge + strip, edge);
}

void GlassCard::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Cards of pages not on show hold no pixels.
    if (!event->spontaneous()) slices_ = QPixmap();
}

GlassCard* glassCardContainer(QWidget* content, int padding, qreal cornerRadius, QWidget* parent) {
    auto* card = new GlassCard(cornerRadius, parent);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(0);
    if (content) layout->addWidget(content);
    return card;
}

ItemSeparator::ItemSeparator(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ItemSeparator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Palette::hairline());
}

void paintBottomHairline(QPainter& painter, const QRect& rowRect) {
    painter.fillRect(QRect(rowRect.left(), rowRect.bottom(), rowRect.width(), 1),
                     Palette::hairline());
}
