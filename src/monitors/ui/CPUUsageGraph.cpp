/*
 * Draws percentage samples as a filled area under a fading line, on a cached grid and frame.
 * setSamples() stores the list and, when its length changes, starts a motion from the old points
 * to the new. paintEvent() turns the samples into points for the present size, blends them with
 * the old ones while the motion runs, then paints grid, fill, line and border in that order.
 */
#include "monitors/ui/CPUUsageGraph.h"

#include "ui/BackdropSnapshot.h"
#include "ui/Motion.h"
#include "ui/Palette.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

CPUUsageGraph::CPUUsageGraph(const QList<CPUHistoryPoint>& samples, const QColor& accent,
                             QWidget* parent)
    : QWidget(parent),
      samples_(samples),
      accent_(accent),
      growth_(new GrowthMotion(this)),
      backdrop_(new BackdropSnapshot(this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void CPUUsageGraph::setSamples(const QList<CPUHistoryPoint>& samples) {
    // A change in count starts the slide; at a steady count previous_ and the motion are left
    // alone. The old list must be saved here, before samples_ is overwritten below.
    if (samples.size() != samples_.size()) {
        previous_ = samples_;
        growth_->countChanged(samples_.size(), samples.size());
    }
    samples_ = samples;
    update();
}

QList<QPointF> CPUUsageGraph::points(const QList<CPUHistoryPoint>& samples, const QSizeF& size) {
    QList<QPointF> out;
    const qsizetype n = samples.size();
    // Also keeps the division by n - 1 below from dividing by zero.
    if (n < 2) return out;
    out.reserve(n);
    const double w = size.width();
    const double h = size.height();
    for (qsizetype i = 0; i < n; ++i) {
        const double x = w * static_cast<double>(i) / static_cast<double>(n - 1);
        // At a height of 160 a usage of 25 lies at 160 * 0.75 = 120 from the top. Nothing is
        // clamped, so a usage above 100 would give a negative y.
        const double y = h * (samples[i].usage / -100.0 + 1);
        out.append(QPointF(x, y));
    }
    return out;
}

void CPUUsageGraph::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const qreal dpr = devicePixelRatioF();
    backdrop_->paint(p, *event, [&](QPainter& q) {
        q.setRenderHint(QPainter::Antialiasing);
        frame_.paintBackdropAndGrid(q, size(), dpr, accent_);
    });
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(QPointF(0, 0), QSizeF(size()));

    // Both lists are laid out at the present size, so a resize during the motion keeps start and
    // end in the same coordinates.
    const QList<QPointF> pts =
        growth_->isRunning()
            ? growth_->current(points(previous_, bounds.size()), points(samples_, bounds.size()))
            : points(samples_, bounds.size());
    if (pts.isEmpty()) {
        LiveGraphStyle::paintCollectingData(p, bounds);
    } else {
        const double h = bounds.height();
        const QRect area(QPoint(0, 0), size());
        // Spans the widget's whole height rather than one piece's, so neighbouring strips and the
        // plain rectangles below them continue the same shading without a seam.
        QLinearGradient fill(0, 0, 0, h);
        fill.setColorAt(0, Palette::withOpacity(accent_, 0.35));
        fill.setColorAt(1, Palette::withOpacity(accent_, 0.02));
        // Frames in motion are drawn as those at rest: in strips, the smooth fill and the faded
        // line cost less than the plain ones did whole (bench_cpu_card's first minute).
        LiveGraphStyle::paintPolylineInStrips(
            p, pts, area, LiveGraphStyle::graphStripWidth(pts), 1,
            [&](const QPolygonF& piece, const QRect& strip) {
                // Below the piece's lowest point the strip is filled whole: those rows are
                // plain spans, not an outline for the rasteriser.
                qreal lowest = piece.first().y();
                for (const QPointF& pt : piece) lowest = std::max(lowest, pt.y());
                // Rounded up so the rectangle begins below the whole curve: a lowest point of 96.3
                // gives 97, leaving 63 rows at a height of 160. The cap keeps the rectangle's
                // height from going negative.
                const int solid = std::min(int(std::ceil(lowest)), size().height());
                QPainterPath edge;
                edge.addPolygon(piece);
                edge.lineTo(piece.last().x(), solid);
                edge.lineTo(piece.first().x(), solid);
                edge.closeSubpath();
                p.fillPath(edge, fill);
                // In bands, as tall fills go to Qt's thread pool (see drawPixmapInBands).
                const QRect below(strip.left(), solid, strip.width(), size().height() - solid);
                LiveGraphStyle::paintClippedInBands(p, below, LiveGraphStyle::kBandRows,
                                                    [&] { p.fillRect(below, fill); });
            });

        LiveGraphStyle::strokeWithHorizontalFade(p, pts, accent_, 2.5, 0.75, size(), dpr,
                                                 lineLayer_);
    }
    // Painted last, so the border lies over the fill and the line where they reach the edge.
    frame_.paintBorder(p, size(), dpr, accent_);
}
