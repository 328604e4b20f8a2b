/*
 * Paints the translucent rounded panel and the thin separator lines that the pages are built from.
 * glassCardBackground works on whichever painter it is given, so a widget that is not a GlassCard
 * can draw the same panel; GlassCard simply calls it when painted, and glassCardContainer puts a
 * widget inside such a card with padding. A separator is either a widget of its own or a line that
 * a row paints along its bottom edge.
 */
#include "app/ui/GlassCard.h"

#include "app/ui/Palette.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {
// Stands in for the ultra-thin material over the dark window backdrop.
const QColor& materialBase() {
    // Alpha 120 of 255 is about 47% opaque, so what lies behind the card still shows through.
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
    // The radius shrinks with the inset to keep both corners concentric: 14 becomes 13.75. The
    // clamp stops a radius below 0.25 from turning negative.
    const qreal r = qMax<qreal>(0, cornerRadius - width / 2);
    border.addRoundedRect(inner, r, r);
    QPen pen(Palette::cardBorder(), width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(border);
    painter.restore();
}

GlassCard::GlassCard(qreal cornerRadius, QWidget* parent) : QWidget(parent), cornerRadius_(cornerRadius) {
}

void GlassCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    glassCardBackground(p, QRectF(rect()), cornerRadius_);
}

GlassCard* glassCardContainer(QWidget* content, int padding, qreal cornerRadius, QWidget* parent) {
    auto* card = new GlassCard(cornerRadius, parent);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(0);
    // Adding the content makes the card its parent and so its owner; null content leaves an empty
    // card.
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
    // QRect::bottom() is top + height - 1, so a row at 0 with height 40 gets its line at y = 39,
    // inside the row.
    painter.fillRect(QRect(rowRect.left(), rowRect.bottom(), rowRect.width(), 1), Palette::hairline());
}
