/*
 * Paints the parts that live graphs have in common: frame, grid, faded line, peak label and
 * placeholder text. Frame and grid are rendered once into pixmaps and then only blitted, the
 * backdrop before the graph's data and the border after it. The faded line takes a longer path: it
 * is cut into vertical strips, each stroked opaque into a scratch image the caller keeps between
 * frames, then blitted at that strip's opacity. Large blits and clears go through bands of rows.
 * Rectangles are in logical pixels and are multiplied by the pixel ratio only where a source image
 * is read.
 */
#include "ui/LiveGraphStyle.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QLinearGradient>
#include <QPainterPath>
#include <QPolygonF>

#include <cmath>

namespace LiveGraphStyle {

QColor standardGray() { return QColor(142, 142, 147); }
QColor standardOrange() { return QColor(255, 159, 10); }

QFont title3() { return Fonts::system(15, QFont::DemiBold); }
QFont caption2() { return Fonts::system(10); }
QFont bigFigure() { return Fonts::system(44, QFont::Bold); }

// Since y grows downwards, the first line is the 25 % one: a height of 200 gives 150, 100 and 50.
QList<qreal> gridlineYs(qreal height) { return {height * 0.75, height * 0.5, height * 0.25}; }

void gridlineRenderer(QPainter& painter, const QSizeF& size) {
    painter.save();
    painter.setPen(QPen(Palette::withOpacity(standardGray(), 0.2), 1));
    for (const qreal y : gridlineYs(size.height()))
        painter.drawLine(QPointF(0, y), QPointF(size.width(), y));
    painter.restore();
}

void paintGraphBackdrop(QPainter& painter, const QRectF& rect, const QColor& accent) {
    QPainterPath path;
    path.addRoundedRect(rect, 10, 10);
    painter.fillPath(path, Palette::withOpacity(accent, 0.04));
}

// Pen and brush stay changed on the painter afterwards. The half pixel inset puts the whole 1 px
// line inside `rect`, where a line centred on the edge would lose its outer half to clipping.
void paintGraphBorder(QPainter& painter, const QRectF& rect, const QColor& accent) {
    painter.setPen(QPen(Palette::withOpacity(accent, 0.12), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

namespace {
// Calls `draw` with each band of `target` and the same band of a source at `dpr`.
template <class Draw>
void blitInBands(const QRect& target, qreal dpr, Draw draw) {
    // QRect::bottom() is the last row itself, hence <= here and + 1 below. A target 150 rows high
    // gives bands of 64, 64 and 22.
    for (int y = target.top(); y <= target.bottom(); y += kBandRows) {
        const QRect r(target.left(), y, target.width(),
                      std::min(kBandRows, target.bottom() + 1 - y));
        // The source is the same rectangle in device pixels, so the image must share its origin
        // with the painter's coordinates: at ratio 2, row 64 is read from row 128.
        draw(QRectF(r), QRectF(QPointF(r.topLeft()) * dpr, QSizeF(r.size()) * dpr));
    }
}
}  // namespace

void drawPixmapInBands(QPainter& painter, const QRect& target, const QPixmap& pixmap, qreal dpr) {
    blitInBands(target, dpr, [&](const QRectF& to, const QRectF& from) {
        painter.drawPixmap(to, pixmap, from);
    });
}

void drawImageInBands(QPainter& painter, const QRect& target, const QImage& image, qreal dpr) {
    blitInBands(target, dpr,
                [&](const QRectF& to, const QRectF& from) { painter.drawImage(to, image, from); });
}

// The pixmap's own size is in device pixels, so it is compared with the same product that
// rebuild() allocates. The accent is not compared: one cache serves one accent.
bool GraphFrameCache::valid(const QSize& size, qreal dpr) const {
    return !base_.isNull() && base_.size() == size * dpr && base_.devicePixelRatio() == dpr;
}

void GraphFrameCache::rebuild(const QSize& size, qreal dpr, const QColor& accent) {
    const QRectF bounds(QPointF(0, 0), QSizeF(size));
    base_ = QPixmap(size * dpr);
    base_.setDevicePixelRatio(dpr);
    base_.fill(Qt::transparent);
    // Copied while still blank, so the border layer starts transparent with the same size and
    // pixel ratio; painting on either one then detaches it from the other.
    border_ = base_;
    {
        QPainter p(&base_);
        p.setRenderHint(QPainter::Antialiasing);
        paintGraphBackdrop(p, bounds, accent);
        gridlineRenderer(p, bounds.size());
    }
    QPainter p(&border_);
    p.setRenderHint(QPainter::Antialiasing);
    paintGraphBorder(p, bounds, accent);
}

void GraphFrameCache::paintBackdropAndGrid(QPainter& painter, const QSize& size, qreal dpr,
                                           const QColor& accent) {
    if (!valid(size, dpr)) rebuild(size, dpr, accent);
    drawPixmapInBands(painter, QRect(QPoint(0, 0), size), base_, dpr);
}

void GraphFrameCache::paintBorder(QPainter& painter, const QSize& size, qreal dpr,
                                  const QColor& accent) {
    if (!valid(size, dpr)) rebuild(size, dpr, accent);
    // Only the edge strips hold the border (its corners lie within the 10 px radius).
    constexpr int edge = 11;
    const int w = size.width();
    const int h = size.height();
    // The side strips start below the top one and end above the bottom one, so that no translucent
    // border pixel is blended twice: at a height of 100 they cover rows 11 to 88.
    const QRect strips[] = {{0, 0, w, edge},
                            {0, h - edge, w, edge},
                            {0, edge, edge, h - 2 * edge},
                            {w - edge, edge, edge, h - 2 * edge}};
    for (const QRect& r : strips)
        if (r.width() > 0 && r.height() > 0) drawPixmapInBands(painter, r, border_, dpr);
}

// Four points' spacing, but at least 32 px: 61 points over 600 px lie 10 apart and give 40, while
// 121 points lie 5 apart and give 32. Fewer than two points have no spacing to divide out.
int graphStripWidth(const QList<QPointF>& points) {
    if (points.size() < 2) return 32;
    const qreal spacing = (points.last().x() - points.first().x()) / qreal(points.size() - 1);
    return std::max(32, int(std::ceil(4 * spacing)));
}

QPainterPath polylinePath(const QList<QPointF>& points, qsizetype first, qsizetype last) {
    QPainterPath line;
    line.moveTo(points[first]);
    for (qsizetype i = first + 1; i <= last; ++i) line.lineTo(points[i]);
    return line;
}

// Both indices are inclusive and must be valid. An end is cut only if its segment strictly crosses
// the limit, so at() never divides by zero. Both cuts interpolate between the original points, so
// they also work on one and the same segment: (0, 10) to (10, 30) cut at x = 5 gives y = 20.
QPolygonF polylinePiece(const QList<QPointF>& points, qsizetype first, qsizetype last, qreal from,
                        qreal to) {
    // Where the segment from a to b meets x.
    const auto at = [](const QPointF& a, const QPointF& b, qreal x) {
        return QPointF(x, a.y() + (b.y() - a.y()) * (x - a.x()) / (b.x() - a.x()));
    };
    QPolygonF piece(points.begin() + first, points.begin() + last + 1);
    if (last > first && piece.first().x() < from && points[first + 1].x() > from)
        piece.first() = at(points[first], points[first + 1], from);
    if (last > first && piece.last().x() > to && points[last - 1].x() < to)
        piece.last() = at(points[last - 1], points[last], to);
    return piece;
}

void strokeWithHorizontalFade(QPainter& painter, const QList<QPointF>& points, const QColor& color,
                              qreal width, double endOpacity, const QSize& size, qreal dpr,
                              QImage& scratch) {
    if (points.isEmpty()) return;
    // The image is reallocated only when the size or ratio changes. Its pixels are undefined when
    // new and hold the last frame's line otherwise, so each strip clears its box before stroking.
    if (scratch.size() != size * dpr || scratch.devicePixelRatio() != dpr) {
        scratch = QImage(size * dpr, QImage::Format_ARGB32_Premultiplied);
        scratch.setDevicePixelRatio(dpr);
    }
    // Work only on the rows the stroke covers.
    const QRect rows = QPolygonF(points)
                           .boundingRect()
                           .adjusted(-width, -width, width, width)
                           .toAlignedRect()
                           .intersected(QRect(QPoint(0, 0), size));
    if (rows.isEmpty()) return;
    QPainter p(&scratch);
    p.setRenderHint(QPainter::Antialiasing);
    // An opaque pen on the scratch image is drawn on this thread; a translucent one, as the
    // fade needs, goes to Qt's thread pool (see drawPixmapInBands). So the fade comes with
    // each strip's blit instead, at its value at the strip's centre.
    QColor opaque = color;
    opaque.setAlpha(255);
    QPen pen(opaque, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    // The reach of width + 1 keeps the round caps of cut ends, which extend half a width, outside
    // the strip's clip.
    paintPolylineInStrips(
        p, points, rows, kFadeStripWidth, width + 1,
        [&](const QPolygonF& piece, const QRect& strip) {
            // The strip's stroke lies within its piece's rows and a line's width around them.
            const QRectF reach = piece.boundingRect().adjusted(0, -width, 0, width);
            const QRect box = QRectF(strip.left(), reach.top(), strip.width(), reach.height())
                                  .toAlignedRect()
                                  .intersected(strip);
            if (box.isEmpty()) return;
            p.setClipRect(box, Qt::IntersectClip);
            // Source mode replaces pixels with transparency; under SourceOver a transparent fill
            // would change nothing and old lines would show through.
            p.setCompositionMode(QPainter::CompositionMode_Source);
            paintClippedInBands(p, box, kBandRows, [&] { p.fillRect(box, Qt::transparent); });
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            QPainterPath line;
            line.addPolygon(piece);
            p.strokePath(line, pen);
            const qreal centre = strip.left() + strip.width() / 2.0;
            painter.save();
            // The pen was made opaque, so the colour's own alpha comes back in here, on top of the
            // opacity the caller had set. With a width of 320 and an end opacity of 0.2, a strip
            // from 0 to 32 has its centre at 16 and gets 1 - 0.8 x 16 / 320 = 0.96.
            painter.setOpacity(painter.opacity() * color.alphaF() *
                               (1 + (endOpacity - 1) * centre / size.width()));
            drawImageInBands(painter, box, scratch, dpr);
            painter.restore();
        });
}

// The label's 6 px top inset, one line of its font and 2 px of air; the 6 must match the inset in
// paintPeakLabel.
qreal peakLabelBand() { return 6 + QFontMetricsF(caption2()).height() + 2; }

void paintPeakLabel(QPainter& painter, const QRectF& bounds, const QString& text) {
    painter.setFont(caption2());
    painter.setPen(Palette::textTertiary());
    painter.drawText(bounds.adjusted(6, 6, -6, -6), Qt::AlignTop | Qt::AlignRight, text);
}

void paintCollectingData(QPainter& painter, const QRectF& rect) {
    painter.setFont(Fonts::caption());
    painter.setPen(Palette::textTertiary());
    painter.drawText(rect, Qt::AlignCenter, QStringLiteral("Collecting data\u2026"));
}

}  // namespace LiveGraphStyle
