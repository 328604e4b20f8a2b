/*
 * Builds the fonts and fixed colours shared by live graphs and paints the parts around a curve: a
 * tinted backdrop, a thin border and a waiting text. The painters set pen, brush or font and do
 * not restore them.
 */
#include "monitors/ui/LiveGraphStyle.h"

#include "app/ui/Fonts.h"
#include "app/ui/Palette.h"

#include <QPainter>
#include <QPainterPath>

namespace LiveGraphStyle {

QColor standardGray() { return QColor(142, 142, 147); }
QColor standardOrange() { return QColor(255, 159, 10); }

QFont title3() { return Fonts::system(15, QFont::DemiBold); }
QFont caption2() { return Fonts::system(10); }
QFont bigFigure() { return Fonts::system(44, QFont::Bold); }

void paintGraphBackdrop(QPainter& painter, const QRectF& rect, const QColor& accent) {
    QPainterPath path;
    path.addRoundedRect(rect, 10, 10);
    painter.fillPath(path, Palette::withOpacity(accent, 0.04));
}

void paintGraphBorder(QPainter& painter, const QRectF& rect, const QColor& accent) {
    painter.setPen(QPen(Palette::withOpacity(accent, 0.12), 1));
    painter.setBrush(Qt::NoBrush);
    // A 1 px pen is centred on its path, so the half-pixel inset keeps the stroke inside rect.
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

void paintCollectingData(QPainter& painter, const QRectF& rect) {
    painter.setFont(Fonts::caption());
    painter.setPen(Palette::textTertiary());
    painter.drawText(rect, Qt::AlignCenter, QStringLiteral("Collecting data\u2026"));
}

}  // namespace LiveGraphStyle
