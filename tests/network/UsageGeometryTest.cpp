/*
 * Pins, with hand-computed numbers, the pure functions that turn usage samples, buckets and
 * per-app totals into points, paths, bars and fractions for drawing. The graph and history halves
 * treat an idle period differently: the live graph falls back to a peak of 1 and draws flat lines,
 * while the history chart keeps a peak of 0 and yields no bars. The last test covers the time
 * ranges and their axis labels. The tests share no state beyond the small builders below.
 */
#include "network/ui/UsageGeometry.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

QList<NetworkHistoryPoint> samples(const QList<std::pair<double, double>>& values) {
    QList<NetworkHistoryPoint> out;
    // The first field is the sample's position, read from the size before the append.
    for (const auto& [d, u] : values) out.append({out.size(), d, u});
    return out;
}

UsageBucket bucket(uint64_t in, uint64_t out) { return UsageBucket{0, {}, in, out}; }

AppUsageTotal app(const char* name, uint64_t in, uint64_t out) {
    return AppUsageTotal{name, name, in, out, {}};
}

}  // namespace

TEST(NetworkUsageGraphGeometry, PeakAndPoints) {
    using namespace NetworkUsageGeometry;
    EXPECT_EQ(peakValue({}), 1.0);
    EXPECT_EQ(peakValue(samples({{0, 0}, {0.5, 0}})), 1.0);
    // One peak serves both series: download sets it here, upload in the next check.
    EXPECT_EQ(peakValue(samples({{2048, 10}, {5, 900}})), 2048.0);
    EXPECT_EQ(peakValue(samples({{5, 4096}})), 4096.0);

    const QSizeF size(300, 160);
    // A lone sample gives no line, since the spacing is the width divided by one less than the
    // sample count.
    EXPECT_TRUE(points(Series::download, samples({{5, 5}}), size).isEmpty());
    const auto s = samples({{0, 0}, {2048, 512}, {1024, 0}});
    // Three samples over 300 stand 150 apart. Height is scaled by 2048 and y grows downwards, so
    // 1024 lands at 160 - 80 = 80.
    EXPECT_EQ(points(Series::download, s, size), (QList<QPointF>{{0, 160}, {150, 0}, {300, 80}}));
    // Upload is measured against the shared peak, not its own: 512 of 2048 is 40 high, so y is
    // 120.
    EXPECT_EQ(points(Series::upload, s, size), (QList<QPointF>{{0, 160}, {150, 120}, {300, 160}}));
    // All zeros: both lines on the bottom edge.
    for (const QPointF& p : points(Series::upload, samples({{0, 0}, {0, 0}}), size))
        EXPECT_EQ(p.y(), 160);
}

TEST(NetworkUsageGraphGeometry, AreaClosesOnTheBottomEdge) {
    using namespace NetworkUsageGeometry;
    const QList<QPointF> pts{{0, 10}, {50, 0}, {100, 40}};
    const QPainterPath area = areaPath(pts, 100);
    // Bottom left, the three points, bottom right, then the closing line back to the start.
    ASSERT_EQ(area.elementCount(), 6);
    EXPECT_EQ(QPointF(area.elementAt(0)), QPointF(0, 100));
    EXPECT_EQ(QPointF(area.elementAt(4)), QPointF(100, 100));
    EXPECT_EQ(QPointF(area.elementAt(5)), QPointF(0, 100));  // closed
    const QPainterPath line = linePath(pts);
    EXPECT_EQ(line.elementCount(), 3);
    EXPECT_EQ(line.currentPosition(), QPointF(100, 40));
}

TEST(HistoryBarGraphGeometry, BarsTable) {
    using namespace HistoryGeometry;
    EXPECT_TRUE(bars({}, {300, 140}).isEmpty());
    EXPECT_TRUE(bars({bucket(0, 0), bucket(0, 0)}, {300, 140}).isEmpty());
    EXPECT_EQ(peak({bucket(0, 0)}), 0.0);

    const QList<Bar> one = bars({bucket(10, 0)}, {300, 140});
    ASSERT_EQ(one.size(), 1);
    // A bar takes 0.7 of its slot and is centred in it: 300 * 0.7 = 210, leaving 45 on either
    // side.
    EXPECT_DOUBLE_EQ(one[0].download.width(), 210);
    EXPECT_DOUBLE_EQ(one[0].download.x(), 45);
    EXPECT_DOUBLE_EQ(one[0].download.height(), 140);
    EXPECT_TRUE(one[0].upload.isNull());

    QList<UsageBucket> wide(61, bucket(1, 0));
    const QList<Bar> many = bars(wide, {300, 140});
    EXPECT_NEAR(many[0].download.width(), 300.0 / 61 * 0.7, 1e-9);
    EXPECT_DOUBLE_EQ(bars(wide, {60, 140})[0].download.width(), 1);  // never thinner than 1

    // 300 in and 100 out at a peak of 400: the bottom three quarters and the top quarter.
    const QList<Bar> stacked = bars({bucket(300, 100), bucket(0, 200)}, {100, 400});
    EXPECT_DOUBLE_EQ(stacked[0].download.top(), 100);
    EXPECT_DOUBLE_EQ(stacked[0].download.height(), 300);
    EXPECT_DOUBLE_EQ(stacked[0].upload.top(), 0);
    EXPECT_DOUBLE_EQ(stacked[0].upload.height(), 100);
    EXPECT_TRUE(stacked[1].download.isNull());
    EXPECT_DOUBLE_EQ(stacked[1].upload.bottom(), 400);  // stands on the bottom edge
}

TEST(HistoryCardFigures, TotalsSaturateAndTopAppsAreCut) {
    using namespace HistoryGeometry;
    constexpr uint64_t max = std::numeric_limits<uint64_t>::max();
    const QList<UsageBucket> b{bucket(max - 1, 1), bucket(5, 2)};
    // Plain addition would wrap round to 3 here.
    EXPECT_EQ(totalIn(b), max);
    EXPECT_EQ(totalOut(b), 3u);
    // In and out are added with saturation before the conversion to double; adding them as doubles
    // would give twice this.
    EXPECT_EQ(peak({bucket(max, max)}), static_cast<double>(max));
    EXPECT_FALSE(hasData({}));
    EXPECT_FALSE(hasData({bucket(0, 0)}));
    EXPECT_TRUE(hasData({bucket(0, 0), bucket(0, 1)}));

    QList<AppUsageTotal> apps;
    for (int i = 0; i < 25; ++i) apps.append(app(qPrintable(QString::number(i)), 100 - i, 0));
    const QList<AppUsageTotal> top = topApps(apps);
    ASSERT_EQ(top.size(), 10);
    EXPECT_EQ(top[9].name, "9");
    EXPECT_EQ(topApps(top).size(), 10);

    EXPECT_EQ(maxTotal({}), 1u);
    EXPECT_EQ(maxTotal({app("a", 300, 100), app("b", 50, 50)}), 400u);
    EXPECT_DOUBLE_EQ(shareFraction(app("a", 300, 100), 400), 1.0);
    EXPECT_DOUBLE_EQ(shareFraction(app("b", 50, 50), 400), 0.25);
    // Only an empty list falls back to 1; apps without traffic give 0, so shareFraction has to
    // cope with a zero maximum.
    EXPECT_EQ(maxTotal({app("z", 0, 0)}), 0u);
    EXPECT_DOUBLE_EQ(shareFraction(app("z", 0, 0), 0), 0.0);  // divided by 1, empty bar
}

#include "network/ui/HistoryRange.h"

TEST(HistoryRange, CasesRawValuesAndAxisStyles) {
    using namespace HistoryRanges;
    QStringList raw;
    for (HistoryRange r : allCases()) raw << rawValue(r);
    EXPECT_EQ(raw, (QStringList{"1H", "24H", "7D", "30D"}));
    EXPECT_EQ(fromRawValue("7D"), HistoryRange::week);
    EXPECT_EQ(fromRawValue("7d"), std::nullopt);
    EXPECT_EQ(fromRawValue("1h"), std::nullopt);
    EXPECT_EQ(windowSeconds(HistoryRange::month), 2592000.0);
    EXPECT_EQ(bucketSeconds(HistoryRange::week), 10800);
    const QDateTime when(QDate(2026, 3, 5), QTime(14, 7, 31));
    // With this date and time, "31" can come only from the seconds.
    EXPECT_FALSE(formatAxisDate(HistoryRange::hour, when).contains("31"));  // no seconds
    EXPECT_TRUE(formatAxisDate(HistoryRange::day, when).contains("07"));
    EXPECT_TRUE(formatAxisDate(HistoryRange::month, when).contains("5"));
}
