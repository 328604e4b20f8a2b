#pragma once
// Colours and text styles that the live cards and graphs share.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QPolygonF>
#include <QPainter>
#include <QRectF>
#include <QSizeF>

#include <algorithm>

class QPainter;
class QPainterPath;

namespace LiveGraphStyle {
// The toolkit's standard gray and orange (not the palette's own gray and orange).
QColor standardGray();
QColor standardOrange();

QFont title3();     // 15 px semibold
QFont caption2();   // the smallest caption
QFont bigFigure();  // 44 px bold, for the live percentages

// The grid behind every live graph (CPU, memory, disk, network): three horizontal lines at
// 25, 50 and 75 % of the height, in the standard gray at opacity 0.2, 1 px wide; nothing
// else. A graph draws it first, with its drawing size (GraphFrameCache does it for its owner).
void gridlineRenderer(QPainter& painter, const QSizeF& size);
// The heights of those lines, in drawing order (fractions 0.75, 0.5, 0.25 of h).
QList<qreal> gridlineYs(qreal height);

// The graph frame: the accent at 0.04 behind, a 1 px border in the accent at 0.12 inside
// the edge, both on a rounded rectangle of radius 10.
void paintGraphBackdrop(QPainter& painter, const QRectF& rect, const QColor& accent);
void paintGraphBorder(QPainter& painter, const QRectF& rect, const QColor& accent);
// Qt 6.4's raster engine hands every fill or blit of about a hundred spans (rows) or more to
// the global thread pool and waits; for graphs redrawn every second, waking those threads
// costs more than the drawing. These draw the same pixels in bands small enough to stay on
// this thread.
constexpr int kBandRows = 64;
void drawPixmapInBands(QPainter& painter, const QRect& target, const QPixmap& pixmap, qreal dpr);
void drawImageInBands(QPainter& painter, const QRect& target, const QImage& image, qreal dpr);
template <class Paint>
void paintClippedInBands(QPainter& painter, const QRect& area, int bandHeight, Paint paint) {
    for (int y = area.top(); y <= area.bottom(); y += bandHeight) {
        painter.save();
        painter.setClipRect(
            QRect(area.left(), y, area.width(), std::min(bandHeight, area.bottom() + 1 - y)),
            Qt::IntersectClip);
        paint();
        painter.restore();
    }
}

// The polyline through points[first..last] (sorted by x), its end segments cut where they
// cross x = from and x = to.
QPolygonF polylinePiece(const QList<QPointF>& points, qsizetype first, qsizetype last, qreal from,
                        qreal to);

// Calls `paint(piece, strip)` once for each vertical `strip` of `area` (`stripWidth` wide), with
// the painter clipped to it and `piece` the part of the polyline through `points` (sorted by x)
// that lies within `reach` of it, `reach` being how far the line's drawing spreads sideways.
// Qt's rasteriser costs far more than linearly in the size of one outline, so a graph's long
// line and area cost less drawn as short pieces; since each strip's edges lie on pixel edges
// and each piece draws the same shape within its strip, the pixels come out the same (but for
// the rounding of the cut ends' outline to Qt's 1/64 px grid).
template <class Paint>
void paintPolylineInStrips(QPainter& painter, const QList<QPointF>& points, const QRect& area,
                           int stripWidth, qreal reach, Paint paint) {
    const qsizetype n = points.size();
    qsizetype first = 0;
    for (int x = area.left(); x <= area.right(); x += stripWidth) {
        const QRect strip(x, area.top(), std::min(stripWidth, area.right() + 1 - x), area.height());
        const qreal from = strip.left() - reach;
        const qreal to = strip.right() + 1 + reach;
        while (first + 1 < n && points[first + 1].x() <= from) ++first;
        qsizetype last = first;
        while (last + 1 < n && points[last].x() < to) ++last;
        painter.save();
        painter.setClipRect(strip, Qt::IntersectClip);
        paint(polylinePiece(points, first, last, from, to), strip);
        painter.restore();
    }
}

// The parts of a graph that change only with its size, drawn once into pixmaps: the backdrop
// with the shared grid over it, and the border that lies over the data.
class GraphFrameCache {
public:
    void paintBackdropAndGrid(QPainter& painter, const QSize& size, qreal dpr,
                              const QColor& accent);
    void paintBorder(QPainter& painter, const QSize& size, qreal dpr, const QColor& accent);

private:
    bool valid(const QSize& size, qreal dpr) const;
    void rebuild(const QSize& size, qreal dpr, const QColor& accent);
    QPixmap base_;
    QPixmap border_;
};

// The polyline through points[first..last].
QPainterPath polylinePath(const QList<QPointF>& points, qsizetype first, qsizetype last);

// Strokes the polyline through `points` (sorted by x; round caps and joins) with a colour that
// fades from full opacity at x = 0 to `endOpacity` at the right edge of `size`. A gradient pen
// is many times dearer to rasterise than a solid one, so the solid line is drawn into
// `scratch` in 32 px strips (as paintPolylineInStrips), each blitted at the fade's opacity at
// its centre: a step of (1 - endOpacity) x 32 / width from strip to strip.
void strokeWithHorizontalFade(QPainter& painter, const QList<QPointF>& points, const QColor& color,
                              qreal width, double endOpacity, const QSize& size, qreal dpr,
                              QImage& scratch);
// How wide the strips of the faded line are.
constexpr int kFadeStripWidth = 32;
// How wide the strips of a graph's area are: 32 px, or wider for a line of few points,
// whose outline is short already (and whose strips would hand their long slopes to Qt's thread
// pool one by one).
int graphStripWidth(const QList<QPointF>& points);

// "Collecting data…", centred, in the caption style and the tertiary colour.
void paintCollectingData(QPainter& painter, const QRectF& rect);
// The strip at the top of a graph that its peak label takes: the plot starts below it, so the
// newest samples (at the trailing edge, where the label sits) never run under the text.
qreal peakLabelBand();
// The label itself, in its corner of `bounds`.
void paintPeakLabel(QPainter& painter, const QRectF& bounds, const QString& text);
}  // namespace LiveGraphStyle
