#include "network/ui/HistoryBarGraph.h"

#include "core/Formatters.h"
#include "ui/Palette.h"
#include "monitors/ui/LiveGraphStyle.h"
#include "network/ui/UsageGeometry.h"

#include <QPainter>
#include <QPainterPath>

HistoryBarGraph::HistoryBarGraph(const QList<UsageBucket>& buckets, const QColor& accent, QWidget* parent)
    : QWidget(parent), buckets_(buckets), accent_(accent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void HistoryBarGraph::setBuckets(const QList<UsageBucket>& buckets) {
    buckets_ = buckets;
    update();
}

QString HistoryBarGraph::peakLabel(const QList<UsageBucket>& buckets) {
    const double peak = HistoryGeometry::peak(buckets);
    return peak > 0 ? QStringLiteral("Peak ") + formatBytes(peak) : QString();
}

void HistoryBarGraph::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(QPointF(0, 0), QSizeF(size()));
    LiveGraphStyle::paintGraphBackdrop(p, bounds, accent_);
    const QColor upload = Palette::withOpacity(accent_, 0.45);
    for (const HistoryGeometry::Bar& bar : HistoryGeometry::bars(buckets_, bounds.size())) {
        for (const auto& [rect, color] : {std::pair{bar.download, accent_}, std::pair{bar.upload, upload}}) {
            if (rect.isNull()) continue;
            QPainterPath path;
            path.addRoundedRect(rect, 1, 1);
            p.fillPath(path, color);
        }
    }
    const QString label = peakLabel(buckets_);
    if (!label.isEmpty()) {
        p.setFont(LiveGraphStyle::caption2());
        p.setPen(Palette::textTertiary());
        p.drawText(bounds.adjusted(6, 6, -6, -6), Qt::AlignTop | Qt::AlignRight, label);
    }
    LiveGraphStyle::paintGraphBorder(p, bounds, accent_);
}
