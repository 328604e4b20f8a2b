/*
 * Runs the network cards and graphs as live widgets and checks their text, visibility and pixels.
 * The card tests build a NetworkMonitoringService, in most of them on faked platform parts, and
 * feed it queued counter readings or rows recorded in its usage store. Showing a card starts the
 * sampling or the first reload. Reload results arrive later through the event loop, so those tests
 * wait for a visible effect before they look further. The graph tests need no service: they hand
 * samples or buckets to the widget and compare labels, paint counts or rendered images.
 */
#include "NetworkFakes.h"
#include "core/AppSettings.h"
#include "ui/Components.h"
#include "network/NetworkMonitoringService.h"
#include "network/ui/HistoryBarGraph.h"
#include "network/ui/NetworkHistoryCard.h"
#include "network/ui/NetworkLiveUsageCard.h"
#include "network/ui/NetworkUsageGraph.h"
#include "network/ui/TopAppsSection.h"
#include "network/ui/TotalPill.h"
#include "network/ui/UsageGeometry.h"
#include "core/UserDefaults.h"
#include "support/AnimationClock.h"
#include "support/GraphParts.h"
#include "support/Pixels.h"
#include "support/TestSupport.h"
#include "ui/LiveGraphStyle.h"
#include "ui/Motion.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

// Member order matters: the folder is made first and removed last, because the database and the
// settings file both live inside it. Each test builds its own Fixture, so no recorded traffic or
// setting carries over to the next.
struct Fixture {
    QTemporaryDir dir;
    // Kept here as well as in the service, so that a test can queue readings after the service is
    // built.
    std::shared_ptr<FakeInterfaceReader> reader = std::make_shared<FakeInterfaceReader>();
    NetworkMonitoringService service{
        NetworkPlatform{reader, std::make_shared<FakeFlowTool>(), std::make_shared<FakeResolver>()},
        dir.path() + "/usage.sqlite"};
    UserDefaults defaults{dir.path() + "/settings.conf"};
    AppSettings settings{defaults};
};

// Each endpoint gets the application's full figures, not a share: app("curl", 400, 0, 3) has three
// addresses with 400 bytes in each. Only the first has a host name that differs from its address.
AppUsageTotal app(const QString& name, uint64_t in, uint64_t out, int endpoints = 1) {
    AppUsageTotal a{name, name, in, out, {}};
    for (int i = 0; i < endpoints; ++i) {
        const QString ip = QStringLiteral("10.0.0.%1").arg(i + 1);
        a.endpoints.append({ip, ip, i == 0 ? QStringLiteral("first.example") : ip, in, out});
    }
    return a;
}

QList<NetworkHistoryPoint> points(std::initializer_list<std::pair<double, double>> values) {
    QList<NetworkHistoryPoint> out;
    // The id is the list's size before the append, so ids run 0, 1, 2 and so on.
    for (const auto& [d, u] : values) out.append({out.size(), d, u});
    return out;
}

// Sends a press and a release straight to the widget, so its handlers have run by the time this
// returns. The point is derived from the width, so the widget must be laid out first.
void click(QWidget* w) {
    const QPointF at(w->width() - 2, 2);  // the empty space at the row's edge counts too
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QCoreApplication::sendEvent(w, &release);
}

}  // namespace

TEST(NetworkLiveUsageCard, ShowingSetsPageActiveAndFiguresFollowTheMonitor) {
    // The clock comes before the card, so that the tiles' count-up can be moved on by advance()
    // and not waited for.
    AnimationClock clock;
    Fixture f;
    f.reader->push(1000, 1000);
    // The counters grow by 3048 - 1000 = 2048 bytes in and 1512 - 1000 = 512 out. The 1000 counted
    // before the first reading must not show up in the session figures.
    f.reader->push(3048, 1512);
    NetworkLiveUsageCard card(Qt::cyan, &f.service);
    EXPECT_EQ(card.downloadTile()->value(), "0 B/s");
    EXPECT_EQ(card.sessionDownloadPill()->value(), "0 B");
    card.resize(700, 420);
    card.show();
    EXPECT_TRUE(f.service.pageActive());
    EXPECT_NE(f.service.monitor()->throughputTask(), nullptr);
    EXPECT_NE(f.service.monitor()->perAppTask(), nullptr);
    EXPECT_EQ(f.service.monitor()->perAppInterval(), 2.0);
    // Sampling is called directly and twice, as a rate needs two readings to compare.
    f.service.monitor()->sampleThroughput();
    f.service.monitor()->sampleThroughput();
    clock.advance(Motion::springDurationMs());  // the rates have counted up
    EXPECT_EQ(card.downloadTile()->value(), "2.0 KB/s");
    EXPECT_EQ(card.uploadTile()->value(), "512 B/s");
    EXPECT_EQ(card.sessionUploadPill()->value(), "512 B");
    card.hide();
    EXPECT_FALSE(f.service.pageActive());
    EXPECT_EQ(f.service.monitor()->throughputTask(), nullptr);
}

TEST(NetworkLiveUsageCard, HidingKeepsSamplingForOtherConsumers) {
    Fixture f;
    // The menu bar is a second consumer of the throughput. Once the card is gone, that sampling
    // must go on while the sampling per application stops.
    f.service.setMenuBarActive(true);
    f.service.updateMonitoring();
    {
        // The card is never hidden by a call; its destruction alone has to clear the page's active
        // state.
        NetworkLiveUsageCard card(Qt::cyan, &f.service);
        card.show();
    }  // destroyed while shown
    EXPECT_FALSE(f.service.pageActive());
    EXPECT_NE(f.service.monitor()->throughputTask(), nullptr);
    EXPECT_EQ(f.service.monitor()->perAppTask(), nullptr);
}

// A rate label needs at least two samples, and an idle history still gets a scale of 1 B/s. The
// peak is the largest single value of either direction: 2048 wins over 1000, giving 2.0 KB/s.
TEST(NetworkUsageGraph, PeakLabels) {
    EXPECT_EQ(NetworkUsageGraph::peakLabel({}), "");
    EXPECT_EQ(NetworkUsageGraph::peakLabel(points({{5, 5}})), "");
    EXPECT_EQ(NetworkUsageGraph::peakLabel(points({{0, 0}, {0, 0}})), "Peak 1 B/s");
    EXPECT_EQ(NetworkUsageGraph::peakLabel(points({{2048, 100}, {10, 1000}})), "Peak 2.0 KB/s");
    // Bars count both directions together: 1000 + 536 = 1536 bytes is 1.5 KB. Without any traffic
    // there is no label.
    EXPECT_EQ(HistoryBarGraph::peakLabel({{0, {}, 0, 0}}), "");
    EXPECT_EQ(HistoryBarGraph::peakLabel({{0, {}, 1000, 536}, {60, {}, 1, 1}}), "Peak 1.5 KB");
}

namespace {
// The graph as its parts draw it straight onto `under`, with no cached layer.
QImage plainNetworkGraph(const QList<NetworkHistoryPoint>& samples, QSize size,
                         const QColor& accent, const QColor& under) {
    using namespace NetworkUsageGeometry;
    QImage image = GraphParts::plainBackdrop(size, accent, under);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(QPointF(0, 0), QSizeF(size));
    // This overload, which takes a Series, comes from NetworkUsageGeometry; the helper above takes
    // pairs of values.
    const QList<QPointF> down = points(Series::download, samples, bounds.size());
    QLinearGradient fill(0, 0, 0, bounds.height());
    fill.setColorAt(0, Palette::withOpacity(accent, 0.35));
    fill.setColorAt(1, Palette::withOpacity(accent, 0.02));
    // The parts are translucent or overlap, so their order decides the pixels: fill, download
    // line, upload line, label, border.
    p.fillPath(areaPath(down, bounds.height()), fill);
    QPen pen(accent, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    p.strokePath(linePath(down), pen);
    // Only the colour changes, so the upload line keeps the width, caps and joins of the download
    // line.
    pen.setColor(Palette::withOpacity(accent, 0.55));
    p.strokePath(linePath(points(Series::upload, samples, bounds.size())), pen);
    LiveGraphStyle::paintPeakLabel(p, bounds, NetworkUsageGraph::peakLabel(samples));
    LiveGraphStyle::paintGraphBorder(p, bounds, accent);
    return image;
}

}  // namespace

TEST(NetworkUsageGraph, DrawsWhatItsPartsDrawAtEverySize) {
    // The frame comes from a layer kept between repaints; it must follow a resize and differ
    // from drawing it afresh by no more than rounding.
    QList<NetworkHistoryPoint> samples;
    for (int i = 0; i < 60; ++i)
        samples.append({i, 1000 + 800 * std::sin(i / 4.0), 300 + 200 * std::cos(i / 3.0)});
    NetworkUsageGraph graph(samples, Palette::cyan());
    // The first size comes back at the end, so a layer left over from 300x120 would be noticed.
    for (const QSize size : {QSize(548, 160), QSize(300, 120), QSize(548, 160)}) {
        graph.resize(size);
        // Two backgrounds at one size show that the layer keeps its transparency and holds no
        // colour from what lay under it.
        for (const QColor under : {QColor(30, 30, 34), QColor(200, 180, 40)}) {
            QImage drawn(size, QImage::Format_ARGB32_Premultiplied);
            drawn.fill(under);
            // DrawChildren alone leaves out the window background, which would otherwise cover the
            // fill colour.
            graph.render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
            EXPECT_LE(Pixels::largestDifference(drawn,
                                        plainNetworkGraph(samples, size, Palette::cyan(), under)),
                      1)
                << size.width() << "x" << size.height() << " over " << under.name().toStdString();
        }
    }
}

namespace {
// Counts the paint events that reach a widget from the moment it is installed.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++count;
        // Returning false passes the event on, so the widget still paints.
        return false;
    }
};
}  // namespace

TEST(NetworkUsageGraph, RepaintsOnlyWhenWhatItDrawsChanges) {
    const auto history = [](qint64 firstId, QList<double> downloads) {
        QList<NetworkHistoryPoint> h;
        for (double d : downloads) h.append({firstId++, d, 0});
        return h;
    };
    QWidget window;
    window.resize(320, 140);
    auto* graph = new NetworkUsageGraph(history(0, QList<double>(60, 0)), Palette::cyan(), &window);
    graph->setGeometry(10, 10, 300, 120);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The paints caused by showing the window are dealt with before the counter is installed, so
    // it starts from zero.
    QCoreApplication::processEvents();
    PaintCounter paints(graph);
    struct Step {
        QList<NetworkHistoryPoint> samples;
        int paints;  // after the step
    };
    // The counts are running totals, so a repeated number means that step painted nothing. Each
    // history holds 60 samples; 58 zeros, 500 and 0 is the same peak moved one place along, which
    // has to be drawn.
    const Step steps[] = {
        {history(1, QList<double>(60, 0)), 0},  // an idle link: one more sample of nothing
        {history(2, QList<double>(60, 0)), 0},
        {history(3, QList<double>(59, 0) << 500), 1},  // traffic
        {history(4, QList<double>(58, 0) << 500 << 0), 2},
        {history(4, QList<double>(58, 0) << 500 << 0), 2},  // the same history again
    };
    for (const Step& step : steps) {
        graph->setSamples(step.samples);
        // A repaint is only queued by the change, so it must be delivered before counting.
        QCoreApplication::processEvents();
        EXPECT_EQ(paints.count, step.paints) << "after the history from id " << step.samples.first().id;
        EXPECT_EQ(graph->samples().first().id, step.samples.first().id);  // kept all the same
    }
}

TEST(HistoryBarGraph, PeakLabelSitsAboveTheNewestBar) {
    QList<UsageBucket> buckets;  // thirty bars of 7 px, 10 px apart; the newest is the largest
    for (int i = 0; i < 30; ++i) buckets.append({i * 60, {}, i == 29 ? 5000u : 100u, 0});
    HistoryBarGraph bars(buckets, Palette::cyan());
    bars.resize(300, 140);
    const QImage image = bars.grab().toImage();
    const QFontMetrics metrics(LiveGraphStyle::caption2());
    const int width = metrics.horizontalAdvance(HistoryBarGraph::peakLabel({{0, {}, 5000, 0}}));
    // The label's box, 6 px from the top and right edges and as wide as its text, must hold no bar
    // colour even though the tallest bar is in that corner.
    EXPECT_FALSE(Pixels::anyNear(image, QRect(300 - 6 - width, 6, width, metrics.height()),
                                 Palette::cyan()));
    const int band = qCeil(LiveGraphStyle::peakLabelBand());
    EXPECT_TRUE(
        Pixels::anyNear(image, QRect(292, band + 2, 5, 6), Palette::cyan()));  // the bar below it
}

TEST(NetworkHistoryCard, EmptyDatabaseShowsTheEmptyStateOnTheDayRange) {
    Fixture f;
    NetworkHistoryCard card(Qt::cyan, &f.settings, &f.service);
    card.resize(700, 500);
    card.show();
    EXPECT_EQ(card.range(), HistoryRange::day);
    EXPECT_TRUE(card.rangeButton(HistoryRange::day)->isChecked());
    EXPECT_EQ(card.rangeButton(HistoryRange::month)->text(), "30D");
    // Buckets arrive even when nothing was recorded, so the empty state has to depend on their
    // figures and not on an empty list.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return card.buckets().size() == 49; }));
    EXPECT_FALSE(card.emptyState()->isHidden());
    EXPECT_TRUE(card.dataView()->isHidden());
    EXPECT_TRUE(card.recordingOffCaption()->isHidden());  // recording is on by default
    // The caption is checked with no wait after this, so it must follow the setting at once.
    f.settings.setNetworkRecordingEnabled(false);
    EXPECT_FALSE(card.recordingOffCaption()->isHidden());
}

TEST(NetworkHistoryCard, AFailingDatabaseIsNamedNotShownAsAnEmptyHistory) {
    QTemporaryDir dir;
    {
        // The inner scope closes the file, so all of the text is on disk before the service opens
        // it as a database.
        QFile corrupt(dir.path() + "/usage.sqlite");
        ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
        for (int i = 0; i < 10000; ++i) corrupt.write("2026-12-19,curl,10.0.0.1,100,100\n");
    }
    NetworkMonitoringService service{NetworkPlatform{nullptr, nullptr, nullptr},
                                     dir.path() + "/usage.sqlite"};
    UserDefaults defaults{dir.path() + "/settings.conf"};
    AppSettings settings{defaults};
    NetworkHistoryCard card(Qt::cyan, &settings, &service);
    card.resize(700, 500);
    card.show();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return card.readingFailedText()->isVisible(); }));
    EXPECT_EQ(card.readingFailedText()->text(),
              "The usage history could not be read: file is not a database.");
    EXPECT_TRUE(card.emptyState()->isHidden());
    EXPECT_TRUE(card.dataView()->isHidden());

    // A failed write is said over whatever history there is; recording off says only that.
    card.setHealth({QStringLiteral("database or disk is full"), QString()});
    EXPECT_TRUE(card.readingFailedText()->isHidden());
    EXPECT_FALSE(card.emptyState()->isHidden());
    EXPECT_TRUE(card.recordingFailedCaption()->isVisible());
    EXPECT_TRUE(card.recordingFailedCaption()->text().startsWith(
        "Recording failed: database or disk is full."));
    settings.setNetworkRecordingEnabled(false);
    EXPECT_TRUE(card.recordingFailedCaption()->isHidden());
}

TEST(NetworkHistoryCard, RangeChangeReloadsAtOnceAndKeepsTheFigures) {
    Fixture f;
    // Recorded before the card is shown, so that its first reload can already find the row.
    f.service.usageStore()->record({{"curl", "127.0.0.2", "127.0.0.2", 4096, 100}},
                                   QDateTime::currentDateTimeUtc());
    NetworkHistoryCard card(Qt::cyan, &f.settings, &f.service);
    card.show();
    // Buckets and applications come from separate queries, so both have to be waited for.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return card.hasData() && !card.apps().isEmpty(); }));
    EXPECT_EQ(card.reloadCount(), 1);
    EXPECT_EQ(card.totalIn(), 4096u);
    EXPECT_FALSE(card.dataView()->isHidden());
    ASSERT_EQ(card.topApps()->rows().size(), 1);

    card.rangeButton(HistoryRange::week)->click();
    EXPECT_EQ(card.range(), HistoryRange::week);
    EXPECT_EQ(card.buckets().size(), 49);  // the previous figures stay until the results arrive
    // The count going from 49 to 57 is the sign that the week's answer has replaced the day's.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return card.buckets().size() == 57; }));
    EXPECT_EQ(card.reloadCount(), 2);
    EXPECT_EQ(card.totalIn(), 4096u);
    card.hide();
    TestSupport::spin(std::chrono::milliseconds(50));
    EXPECT_EQ(card.reloadCount(), 2);
}

TEST(NetworkHistoryCard, TopAppsCutToTenAndHiddenWithoutBuckets) {
    Fixture f;
    NetworkHistoryCard card(Qt::cyan, &f.settings, &f.service);
    QList<AppUsageTotal> apps;
    // The totals fall from 1000 to 976, so the ten kept are "0" to "9".
    for (int i = 0; i < 25; ++i) apps.append(app(QString::number(i), 1000 - i, 0));
    card.setApps(apps);
    ASSERT_EQ(card.apps().size(), 10);
    EXPECT_EQ(card.apps()[9].name, "9");
    // Traffic recorded between the two queries: totals but all-zero buckets.
    card.setBuckets({{0, QDateTime::fromSecsSinceEpoch(0), 0, 0}});
    EXPECT_FALSE(card.emptyState()->isHidden());
    EXPECT_TRUE(card.dataView()->isHidden());
    card.setBuckets({{0, QDateTime::fromSecsSinceEpoch(0), 5, 0}});
    EXPECT_TRUE(card.emptyState()->isHidden());
}

TEST(NetworkHistoryCard, ClickingARowTogglesItsAddresses) {
    Fixture f;
    NetworkHistoryCard card(Qt::cyan, &f.settings, &f.service);
    card.resize(700, 600);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // curl adds up to 300 + 50 + 50 = 400 bytes against 100 for ssh, so its row comes first.
    f.service.usageStore()->record({{"curl", "10.0.0.1", "first.example", 300, 0},
                                    {"curl", "10.0.0.2", "10.0.0.2", 50, 0},
                                    {"curl", "10.0.0.3", "10.0.0.3", 50, 0},
                                    {"ssh", "10.0.0.1", "first.example", 100, 0}},
                                   now);
    card.show();  // the first reload lands before anything is clicked; the next is 15 s away
    ASSERT_TRUE(TestSupport::waitUntil([&] { return card.apps().size() == 2 && card.hasData(); }));
    TestSupport::spin(std::chrono::milliseconds(20));
    AppUsageRow* row = card.topApps()->rows()[0];
    EXPECT_FALSE(row->isExpanded());
    click(row);
    EXPECT_TRUE(card.expanded().contains("curl"));
    TestSupport::spin(std::chrono::milliseconds(10));
    // The row is fetched again because the click may have replaced the old one.
    row = card.topApps()->rows()[0];
    EXPECT_TRUE(row->isExpanded());
    QStringList hosts;
    // The tooltips are read because this address has a host name, first.example.
    for (QLabel* l : row->findChildren<QLabel*>()) hosts << l->toolTip();
    EXPECT_TRUE(hosts.contains("10.0.0.1"));
    // An expanded application stays expanded across reloads that drop it and bring it back.
    card.setApps({app("ssh", 100, 0)});
    card.setApps({app("curl", 400, 0, 3)});
    EXPECT_TRUE(card.topApps()->rows()[0]->isExpanded());
    // A new row gets its width from a later layout pass, and click() aims 2 px inside the right
    // edge.
    TestSupport::waitUntil([&] { return card.topApps()->rows()[0]->width() > 10; });
    click(card.topApps()->rows()[0]);
    EXPECT_FALSE(card.expanded().contains("curl"));
}

// Every 15 s a reload mostly brings what is shown already: the rows are kept, not built again.
TEST(NetworkHistoryCard, AReloadWithTheSameAnswerKeepsTheRows) {
    Fixture f;
    NetworkHistoryCard card(Qt::cyan, &f.settings, &f.service);
    card.setApps({app("curl", 400, 0, 3), app("ssh", 100, 0)});
    // Kept only to compare addresses: the same section means the rows were not rebuilt.
    const TopAppsSection* shown = card.topApps();
    card.setApps({app("curl", 400, 0, 3), app("ssh", 100, 0)});
    EXPECT_EQ(card.topApps(), shown);
    // A single byte more for one application is enough to make it a different answer.
    card.setApps({app("curl", 400, 0, 3), app("ssh", 101, 0)});
    EXPECT_NE(card.topApps(), shown);
    ASSERT_EQ(card.topApps()->rows().size(), 2);
}
