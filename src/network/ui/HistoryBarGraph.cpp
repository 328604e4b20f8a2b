/*
 * Paints usage buckets as stacked bars over the shared graph backdrop. The widget holds its own
 * list, which setBuckets replaces before asking for a repaint. paintEvent then derives the label,
 * the plot height and the bar rectangles afresh from that list.
 */
#include "network/ui/HistoryBarGraph.h"

#include "core/Formatters.h"
#include "ui/Palette.h"
#include "ui/LiveGraphStyle.h"
#include "network/ui/UsageGeometry.h"

#include <QPainter>
#include <QPainterPath>

HistoryBarGraph::HistoryBarGraph(const QList<UsageBucket>& buckets, const QColor& accent,
                                 QWidget* parent)
    : QWidget(parent), buckets_(buckets), accent_(accent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void HistoryBarGraph::setBuckets(const QList<UsageBucket>& buckets) {
    buckets_ = buckets;
    update();
}

QString HistoryBarGraph::peakLabel(const QList<UsageBucket>& buckets) {
    const double peak = HistoryGeometry::peak(buckets);
    // An empty text also makes paintEvent reserve no band and draw no label, so the bars get the
    // full height.
    return peak > 0 ? QStringLiteral("Peak ") + formatBytes(peak) : QString();
}

void HistoryBarGraph::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(QPointF(0, 0), QSizeF(size()));
    LiveGraphStyle::paintGraphBackdrop(p, bounds, accent_);
    const QColor upload = Palette::withOpacity(accent_, 0.45);
    const QString label = peakLabel(buckets_);
    // The bars take the height below the peak label, so the newest never hides it.
    const qreal band = label.isEmpty() ? 0 : LiveGraphStyle::peakLabelBand();
    // Keeps the plot at least 1 high when the widget is lower than the band: a height of 12 with a
    // band of 20 would give -8.
    const QSizeF plot(bounds.width(), std::max<qreal>(bounds.height() - band, 1));
    for (const HistoryGeometry::Bar& bar : HistoryGeometry::bars(buckets_, plot)) {
        for (const auto& [rect, color] :
             {std::pair{bar.download, accent_}, std::pair{bar.upload, upload}}) {
            if (rect.isNull()) continue;
            QPainterPath path;
            // The geometry was given a size without an origin, so the band is added here to move
            // the bars below the label.
            path.addRoundedRect(rect.translated(0, band), 1, 1);
            p.fillPath(path, color);
        }
    }
    if (!label.isEmpty()) LiveGraphStyle::paintPeakLabel(p, bounds, label);
    LiveGraphStyle::paintGraphBorder(p, bounds, accent_);
}
