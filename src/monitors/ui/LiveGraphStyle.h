#pragma once
// Colours and text styles that the live cards and graphs share.
#include <QColor>
#include <QFont>
#include <QRectF>

class QPainter;

namespace LiveGraphStyle {
// The toolkit's standard gray and orange (not the palette's own gray and orange).
QColor standardGray();
QColor standardOrange();

QFont title3();    // 15 px semibold
QFont caption2();  // the smallest caption
QFont bigFigure(); // 44 px bold, for the live percentages

// The graph frame: the accent at 0.04 behind, a 1 px border in the accent at 0.12 inside
// the edge, both on a rounded rectangle of radius 10.
void paintGraphBackdrop(QPainter& painter, const QRectF& rect, const QColor& accent);
void paintGraphBorder(QPainter& painter, const QRectF& rect, const QColor& accent);
// "Collecting data…", centred, in the caption style and the tertiary colour.
void paintCollectingData(QPainter& painter, const QRectF& rect);
}  // namespace LiveGraphStyle
