/*
 * Turns samples and usage buckets into points, paths, rectangles and totals, keeping no state
 * between calls. For the live graph, points scales the samples by peakValue, and its result is
 * what linePath and areaPath take. For the history, bars scales by peak, while maxTotal supplies
 * the divisor that shareFraction expects.
 */
#include "network/ui/UsageGeometry.h"

#include "core/Saturating.h"
#include "ui/LiveGraphStyle.h"

#include <algorithm>

namespace NetworkUsageGeometry {

double peakValue(const QList<NetworkHistoryPoint>& samples) {
    // The floor of 1.0 keeps the divisor in points above zero; a largest value of 0.5 therefore
    // reaches only half the height.
    double peak = 1.0;
    for (const NetworkHistoryPoint& p : samples) peak = std::max({peak, p.download, p.upload});
    return peak;
}

QList<QPointF> points(Series series, const QList<NetworkHistoryPoint>& samples,
                      const QSizeF& size) {
    QList<QPointF> out;
    const qsizetype n = samples.size();
    if (n < 2) return out;
    const double peak = peakValue(samples);
    out.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const double v = series == Series::download ? samples[i].download : samples[i].upload;
        // The y axis points down, so the peak lands at 0. With five samples, a size of 400 by 160
        // and a peak of 2048, a value of 512 at index 1 gives (100, 120).
        out.append({size.width() * double(i) / double(n - 1), size.height() * (1.0 - v / peak)});
    }
    return out;
}

QPainterPath linePath(const QList<QPointF>& points) {
    if (points.isEmpty()) return {};
    return LiveGraphStyle::polylinePath(points, 0, points.size() - 1);
}

QPainterPath areaPath(const QList<QPointF>& points, qreal height) {
    QPainterPath path;
    if (points.isEmpty()) return path;
    path.moveTo(points.first().x(), height);
    for (const QPointF& p : points) path.lineTo(p);
    path.lineTo(points.last().x(), height);
    path.closeSubpath();
    return path;
}

}  // namespace NetworkUsageGeometry

namespace HistoryGeometry {

namespace {
uint64_t bucketTotal(const UsageBucket& b) { return saturatingAdd(b.bytesIn, b.bytesOut); }
uint64_t appTotal(const AppUsageTotal& a) { return saturatingAdd(a.bytesIn, a.bytesOut); }
}  // namespace

double peak(const QList<UsageBucket>& buckets) {
    uint64_t largest = 0;
    for (const UsageBucket& b : buckets) largest = std::max(largest, bucketTotal(b));
    return static_cast<double>(largest);
}

QList<Bar> bars(const QList<UsageBucket>& buckets, const QSizeF& size) {
    QList<Bar> out;
    const double largest = peak(buckets);
    if (buckets.isEmpty() || !(largest > 0)) return out;
    const qreal w = size.width(), h = size.height();
    const qreal slot = w / buckets.size();
    // With 400 px and 100 buckets, a slot is 4, a bar 2.8 and the gap on each side 0.6. When a
    // slot is under 1 px, neighbouring bars overlap.
    const qreal barWidth = slot * 0.7 <= 1 ? 1 : slot * 0.7;
    out.reserve(buckets.size());
    for (qsizetype i = 0; i < buckets.size(); ++i) {
        const qreal x = (slot - barWidth) * 0.5 + slot * i;
        const qreal down = h * (static_cast<double>(buckets[i].bytesIn) / largest);
        const qreal up = h * (static_cast<double>(buckets[i].bytesOut) / largest);
        Bar bar;
        // A zero segment stays an empty rectangle, but the bar is still appended, so index i
        // matches bucket i.
        if (down > 0) bar.download = QRectF(x, h - down, barWidth, down);
        if (up > 0) bar.upload = QRectF(x, h - down - up, barWidth, up);
        out.append(bar);
    }
    return out;
}

uint64_t totalIn(const QList<UsageBucket>& buckets) {
    uint64_t sum = 0;
    for (const UsageBucket& b : buckets) sum = saturatingAdd(sum, b.bytesIn);
    return sum;
}

uint64_t totalOut(const QList<UsageBucket>& buckets) {
    uint64_t sum = 0;
    for (const UsageBucket& b : buckets) sum = saturatingAdd(sum, b.bytesOut);
    return sum;
}

bool hasData(const QList<UsageBucket>& buckets) {
    return std::any_of(buckets.cbegin(), buckets.cend(),
                       [](const UsageBucket& b) { return b.bytesIn != 0 || b.bytesOut != 0; });
}

QList<AppUsageTotal> topApps(const QList<AppUsageTotal>& apps, int limit) {
    // Nothing is sorted here, so the caller's order decides who is on top. A negative limit
    // returns the whole list, because mid then takes everything.
    return apps.size() > limit ? apps.mid(0, limit) : apps;
}

uint64_t maxTotal(const QList<AppUsageTotal>& apps) {
    if (apps.isEmpty()) return 1;
    uint64_t largest = 0;
    for (const AppUsageTotal& a : apps) largest = std::max(largest, appTotal(a));
    return largest;
}

double shareFraction(const AppUsageTotal& app, uint64_t maxTotal) {
    // An application with 250 bytes against a maximum of 1000 gives 0.25. The result is not
    // clamped: it stays within 1 only if maxTotal covers this application.
    return static_cast<double>(appTotal(app)) / static_cast<double>(maxTotal == 0 ? 1 : maxTotal);
}

}  // namespace HistoryGeometry
