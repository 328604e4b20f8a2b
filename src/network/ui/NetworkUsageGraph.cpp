/*
 * Draws two live curves on one vertical scale from a sample list that setSamples replaces whole.
 * When the sample count changes, the old list moves to previous_ and growth_ is told both counts;
 * while growth_ runs, paintEvent blends the points of both lists. Geometry is computed afresh in
 * each paint from the current widget size, so a resize leaves no stale points behind.
 */
#include "network/ui/NetworkUsageGraph.h"

#include "core/Formatters.h"
#include "ui/Motion.h"
#include "ui/Palette.h"
#include "ui/LiveGraphStyle.h"
#include "network/ui/UsageGeometry.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

using namespace NetworkUsageGeometry;

NetworkUsageGraph::NetworkUsageGraph(const QList<NetworkHistoryPoint>& samples,
                                     const QColor& accent, QWidget* parent)
    : QWidget(parent), samples_(samples), accent_(accent), growth_(new GrowthMotion(this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

namespace {
// Whether two histories draw the same: only the figures and their order are drawn, not the ids.
bool sameFigures(const QList<NetworkHistoryPoint>& a, const QList<NetworkHistoryPoint>& b) {
    // The four-iterator form also compares lengths, so lists of different size are unequal and not
    // read past the end.
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(), [](const auto& x, const auto& y) {
        return x.download == y.download && x.upload == y.upload;
    });
}
}  // namespace

void NetworkUsageGraph::setSamples(const QList<NetworkHistoryPoint>& samples) {
    if (samples.size() != samples_.size()) {
        // Has to run before samples_ is overwritten below, since the blend starts from the old
        // list.
        previous_ = samples_;
        growth_->countChanged(samples_.size(), samples.size());
    } else if (!growth_->isRunning() && sameFigures(samples, samples_)) {
        // A history that moved on to the same figures (a link idle for a whole graph) draws
        // what is on screen already.
        samples_ = samples;
        return;
    }
    samples_ = samples;
    update();
}

QString NetworkUsageGraph::peakLabel(const QList<NetworkHistoryPoint>& samples) {
    if (samples.size() < 2) return {};
    // peakValue never falls below 1.0, so an idle link is labelled with a figure of 1, not 0.
    return QStringLiteral("Peak ") + formatBytes(peakValue(samples)) + QStringLiteral("/s");
}

void NetworkUsageGraph::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(QPointF(0, 0), QSizeF(size()));
    const qreal dpr = devicePixelRatioF();
    frame_.paintBackdropAndGrid(p, size(), dpr, accent_);
    if (samples_.size() < 2) {
        LiveGraphStyle::paintCollectingData(p, bounds);
    } else {
        QList<QPointF> down = points(Series::download, samples_, bounds.size());
        QList<QPointF> up = points(Series::upload, samples_, bounds.size());
        if (growth_->isRunning()) {
            // Each list is scaled by its own peak, so the blend also carries the curve from the
            // old scale to the new one.
            down = growth_->current(points(Series::download, previous_, bounds.size()), down);
            up = growth_->current(points(Series::upload, previous_, bounds.size()), up);
        }
        QLinearGradient fill(0, 0, 0, bounds.height());
        fill.setColorAt(0, Palette::withOpacity(accent_, 0.35));
        fill.setColorAt(1, Palette::withOpacity(accent_, 0.02));
        p.fillPath(areaPath(down, bounds.height()), fill);
        QPen pen(accent_, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        pen.setMiterLimit(10);
        p.strokePath(linePath(down), pen);
        pen.setColor(Palette::withOpacity(accent_, 0.55));
        p.strokePath(linePath(up), pen);
        LiveGraphStyle::paintPeakLabel(p, bounds, peakLabel(samples_));
    }
    // Drawn last because the curves and the fill reach the widget's edges and would otherwise
    // cover the border.
    frame_.paintBorder(p, size(), dpr, accent_);
}
