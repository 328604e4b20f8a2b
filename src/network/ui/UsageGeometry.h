#pragma once
// The drawing geometry of the network graphs and the history card's figures, as pure functions.
#include "network/NetworkMonitor.h"
#include "network/UsageDatabase.h"

#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace NetworkUsageGeometry {

enum class Series { download, upload };

// The largest download or upload value, but at least 1.0 (also for no samples).
double peakValue(const QList<NetworkHistoryPoint>& samples);
// One point per sample: x from 0 to w, y = h × (1 − v / peak). Fewer than 2 samples: none.
QList<QPointF> points(Series series, const QList<NetworkHistoryPoint>& samples, const QSizeF& size);
// The open polyline through the points.
QPainterPath linePath(const QList<QPointF>& points);
// The closed area under the points, down to the bottom edge at `height`.
QPainterPath areaPath(const QList<QPointF>& points, qreal height);

}  // namespace NetworkUsageGeometry

namespace HistoryGeometry {

// The largest bucket total (in + out, saturating), as a double; 0 for no buckets.
double peak(const QList<UsageBucket>& buckets);

struct Bar {
    QRectF download;  // empty when the bucket received nothing
    QRectF upload;    // stacked on the download segment
};
// One stacked bar per bucket, centred in its slot, 0.7 of the slot wide but at least 1 px wide.
// No bars when there are no buckets or the peak is 0.
QList<Bar> bars(const QList<UsageBucket>& buckets, const QSizeF& size);

// Sums of bytesIn and bytesOut over the buckets, saturating.
uint64_t totalIn(const QList<UsageBucket>& buckets);
uint64_t totalOut(const QList<UsageBucket>& buckets);
// True when some bucket moved any byte.
bool hasData(const QList<UsageBucket>& buckets);

// The first `limit` applications in the order received.
QList<AppUsageTotal> topApps(const QList<AppUsageTotal>& apps, int limit = 10);
// The largest application total (in + out, saturating), or 1 for no applications.
uint64_t maxTotal(const QList<AppUsageTotal>& apps);
// An application's share bar: its total over `maxTotal` (over 1 when that is 0).
double shareFraction(const AppUsageTotal& app, uint64_t maxTotal);

}  // namespace HistoryGeometry
