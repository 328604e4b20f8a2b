#include "monitors/ui/CPUUsageGraph.h"

#include "ui/Motion.h"
#include "ui/Palette.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

CPUUsageGraph::CPUUsageGraph(const QList<CPUHistoryPoint>& samples, const QColor& accent,
                             QWidget* parent)
    : QWidget(parent), samples_(samples), accent_(accent), growth_(new GrowthMotion(this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void CPUUsageGraph::setSamples(const QList<CPUHistoryPoint>& samples) {
    if (samples.size() != samples_.size()) {
        previous_ = samples_;
        growth_->countChanged(samples_.size(), samples.size());
    }
    samples_ = samples;
    // A graph set off in motion shows its first new frame a frame interval on; drawing now
    // would only draw what is on screen already.
    if (!growth_->isRunning()) update();
}

QList<QPointF> CPUUsageGraph::points(const QList<CPUHistoryPoint>& samples, const QSizeF& size) {
    QList<QPointF> out;
    const qsizetype n = samples.size();
    if (n < 2) return out;
    out.reserve(n);
    const double w = size.width();
    const double h = size.height();
    for (qsizetype i = 0; i < n; ++i) {
        const double x = w * static_cast<double>(i) / static_cast<double>(n - 1);
        const double y = h * (samples[i].usage / -100.0 + 1);
        out.append(QPointF(x, y));
    }
    return out;
}

void CPUUsageGraph::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(QPointF(0, 0), QSizeF(size()));
    const qreal dpr = devicePixelRatioF();
    frame_.paintBackdropAndGrid(p, size(), dpr, accent_);

    const QList<QPointF> pts =
        growth_->isRunning()
            ? growth_->current(points(previous_, bounds.size()), points(samples_, bounds.size()))
            : points(samples_, bounds.size());
    if (pts.isEmpty()) {
        LiveGraphStyle::paintCollectingData(p, bounds);
    } else {
        const double h = bounds.height();
        QPainterPath line;
        line.moveTo(pts.first());
        for (qsizetype i = 1; i < pts.size(); ++i) line.lineTo(pts[i]);

        QPainterPath area;
        area.moveTo(pts.first().x(), h);
        area.lineTo(pts.first());
        for (qsizetype i = 1; i < pts.size(); ++i) area.lineTo(pts[i]);
        area.lineTo(pts.last().x(), h);
        area.closeSubpath();
        QLinearGradient fill(0, 0, 0, h);
        fill.setColorAt(0, Palette::withOpacity(accent_, 0.35));
        fill.setColorAt(1, Palette::withOpacity(accent_, 0.02));
        // One fill: clipping it into bands rasterises the path once per band, which costs more
        // CPU time than the thread pool's help with a tall fill (bench_live_graph).
        // The faint fill's edge needs no smoothing while it moves; the line over it keeps it.
        p.setRenderHint(QPainter::Antialiasing, !growth_->isRunning());
        p.fillPath(area, fill);
        p.setRenderHint(QPainter::Antialiasing);

        if (growth_->isRunning()) {
            // Frames in motion last a tenth of a second: a plain stroke at the fade's middle
            // opacity costs a fraction of the faded one.
            QPen pen(Palette::withOpacity(accent_, 0.875), 2.5, Qt::SolidLine, Qt::RoundCap,
                     Qt::RoundJoin);
            pen.setMiterLimit(10);
            p.strokePath(line, pen);
        } else {
            LiveGraphStyle::strokeWithHorizontalFade(p, line, accent_, 2.5, 0.75, size(), dpr,
                                                     lineLayer_);
        }
    }
    frame_.paintBorder(p, size(), dpr, accent_);
}
