// Graph geometry, the rate formatter, and the live cards and process tables rendered offscreen.
#include "ui/Components.h"
#include "ui/Motion.h"
#include "ui/Palette.h"
#include "monitors/CPUMonitoringService.h"
#include "monitors/DiskMonitoringService.h"
#include "monitors/MemoryMonitoringService.h"
#include "monitors/ui/CPULiveUsageCard.h"
#include "monitors/ui/CPUProcessListCard.h"
#include "monitors/ui/CPUUsageGraph.h"
#include "monitors/ui/DiskLiveActivityCard.h"
#include "monitors/ui/MemoryLiveUsageCard.h"
#include "monitors/ui/MemoryPerProcessCard.h"

#include "monitors/FakeLoadReaders.h"
#include "support/AnimationClock.h"
#include "support/GraphParts.h"
#include "support/Pixels.h"
#include "support/TestSupport.h"
#include "ui/LiveGraphStyle.h"

#include <QAction>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QMenu>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
// Turns plain percentages into a history with ids counting up from 0 in the order given.
QList<CPUHistoryPoint> usages(std::initializer_list<double> values) {
    QList<CPUHistoryPoint> out;
    int64_t id = 0;
    for (double v : values) out.append(CPUHistoryPoint{id++, v});
    return out;
}

// Each pair is the read rate, then the write rate, in bytes per second.
QList<DiskIOHistoryPoint> rates(std::initializer_list<std::pair<double, double>> values) {
    QList<DiskIOHistoryPoint> out;
    int64_t id = 0;
    for (auto [r, w] : values) out.append(DiskIOHistoryPoint{id++, r, w});
    return out;
}

// Each row is a pid, a name, the CPU time used so far and the memory in bytes. CPU time is a
// running total, so a usage figure needs two snapshots with different times.
ProcessSnapshot snapshot(double seconds,
                         std::vector<std::tuple<int32_t, const char*, uint64_t, uint64_t>> rows) {
    ProcessSnapshot s;
    // Going through whole milliseconds turns the fractional seconds into a time point; anything
    // finer is cut off.
    s.time = std::chrono::system_clock::time_point(
        std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000)));
    for (auto [pid, name, cpu, mem] : rows) {
        s.cpuTime[pid] = cpu;
        s.memory[pid] = mem;
        s.names[pid] = QString::fromUtf8(name);
    }
    return s;
}

// The fake readers are a base class and not members, because bases are initialised before members
// and the three monitors below are built from those fakes.
struct Cards : ::testing::Test, FakeLoadReaders {
    CPUMonitoringService cpu{new CPUMonitor(ticks, procs, CPUMonitor::Options{1000ms, 2000ms, {}})};
    MemoryMonitoringService mem{new MemoryMonitor(memory, ps)};
    DiskMonitoringService disk{new DiskMonitor(capacity, storage)};
};

// The big figure counts from the shown value to a new one along the spring, never past it; a
// card that is not on screen shows the new value at once.
TEST_F(Cards, FiguresCountAlongTheSpringWhileShown) {
    AnimationClock clock;
    const int duration = Motion::springDurationMs();
    const QEasingCurve spring = Motion::springCurve();
    CPULiveUsageCard card(Palette::orange(), &cpu);
    card.resize(600, 400);
    card.show();
    ticks->set(0, 0, 0, 0);
    cpu.monitor()->sample();
    ticks->advance(0, 0, 1000, 0);  // 0 %
    cpu.monitor()->sample();
    EXPECT_EQ(card.figure()->valueText(), QStringLiteral("0"));

    ticks->advance(800, 0, 200, 0);  // 80 %
    cpu.monitor()->sample();
    // The first step comes with the sample: the spring a frame interval on, not a frame of
    // its own an interval later.
    const int frame = CountingValue::frameIntervalMs;
    EXPECT_EQ(card.figure()->valueText().toInt(),
              qRound(80 * spring.valueForProgress(double(frame) / duration)));
    int at = 0;
    int previous = 0;
    for (const int t : {0, duration / 8, duration / 4, duration / 2}) {
        SCOPED_TRACE(t);
        clock.advance(t - at);
        at = t;
        const int shown = card.figure()->valueText().toInt();
        // Each frame shows the spring a frame interval ahead, so the figure shows it at most
        // one frame interval away from now, either way.
        EXPECT_GE(shown, 80 * spring.valueForProgress(std::max(0, t - frame) / double(duration)) - 1);
        EXPECT_LE(shown, 80 * spring.valueForProgress(double(t + frame) / duration) + 1);
        EXPECT_GE(shown, previous);
        EXPECT_LE(shown, 80);  // the spring's overshoot is not shown
        previous = shown;
    }
    EXPECT_GT(card.figure()->valueText().toInt(), 0);
    clock.advance(duration);
    EXPECT_EQ(card.figure()->valueText(), QStringLiteral("80"));

    // Down again, and a new value part-way through counts on from where the figure stands.
    ticks->advance(200, 0, 800, 0);  // 20 %
    cpu.monitor()->sample();
    clock.advance(duration / 4);
    const int partWay = card.figure()->valueText().toInt();
    EXPECT_LT(partWay, 80);
    EXPECT_GT(partWay, 20);
    ticks->advance(600, 0, 400, 0);  // 60 %
    cpu.monitor()->sample();
    const int onFromPartWay = card.figure()->valueText().toInt();  // a frame on from there
    EXPECT_GT(onFromPartWay, partWay);
    EXPECT_LT(onFromPartWay, 60);
    clock.advance(duration);
    EXPECT_EQ(card.figure()->valueText(), QStringLiteral("60"));

    card.hide();
    ticks->advance(100, 0, 900, 0);  // 10 %
    cpu.monitor()->sample();
    EXPECT_EQ(card.figure()->valueText(), QStringLiteral("10"));
}

// While the number of samples grows, the drawn graph slides from what it showed to the new
// layout along the spring; with a full history (the count stays), a new sample shows at once.
TEST(CPUUsageGraphMotion, AnimatesOnlyWhileTheSampleCountGrows) {
    AnimationClock clock;
    const int duration = Motion::springDurationMs();
    auto history = [](std::initializer_list<double> usages, long long firstId = 0) {
        QList<CPUHistoryPoint> out;
        for (double u : usages) out.append({firstId++, u});
        return out;
    };
    auto still = [](const QList<CPUHistoryPoint>& samples) {
        CPUUsageGraph g(samples, Palette::orange());
        g.resize(300, 160);
        return g.grab().toImage();
    };
    const QList<CPUHistoryPoint> two = history({20, 80});
    const QList<CPUHistoryPoint> three = history({20, 80, 10});
    CPUUsageGraph graph(two, Palette::orange());
    graph.resize(300, 160);
    graph.show();
    const auto frame = [&] { return graph.grab().toImage(); };
    ASSERT_EQ(frame(), still(two));

    graph.setSamples(three);
    // Part-way at once: the slide's first step comes with the new sample.
    clock.advance(0);
    const QImage middle = frame();
    EXPECT_NE(middle, still(two));
    EXPECT_NE(middle, still(three));
    clock.advance(duration);
    EXPECT_EQ(frame(), still(three));

    // A full history: the count stays at 60, nothing slides.
    QList<CPUHistoryPoint> full, next;
    for (int i = 0; i < 60; ++i) full.append({i, double(i % 7) * 10});
    for (int i = 1; i <= 60; ++i) next.append({i, double(i % 7) * 10});
    graph.setSamples(full);
    clock.advance(duration * 2);
    graph.setSamples(next);
    clock.advance(0);
    EXPECT_EQ(frame(), still(next));
}

}  // namespace

TEST(CPUUsageGraphGeometry, PointsSpanTheWidthAndScaleTheHeight) {
    EXPECT_TRUE(CPUUsageGraph::points({}, QSizeF(100, 50)).isEmpty());
    // One sample makes no line, and a spacing of width / (count - 1) would divide by zero, so the
    // result is empty just as for no samples.
    EXPECT_TRUE(CPUUsageGraph::points(usages({40}), QSizeF(100, 50)).isEmpty());
    // y grows downwards, so 0 % lies at the full height and 100 % at 0. In the next case 25 % of a
    // height of 40 gives 40 - 10 = 30.
    EXPECT_EQ(CPUUsageGraph::points(usages({0, 100}), QSizeF(100, 50)),
              (QList<QPointF>{{0, 50}, {100, 0}}));
    EXPECT_EQ(CPUUsageGraph::points(usages({25, 50, 75}), QSizeF(200, 40)),
              (QList<QPointF>{{0, 30}, {100, 20}, {200, 10}}));
    QList<CPUHistoryPoint> full;
    for (int i = 0; i < 60; ++i) full.append(CPUHistoryPoint{i, 10});
    const auto pts = CPUUsageGraph::points(full, QSizeF(590, 100));
    ASSERT_EQ(pts.size(), 60);
    EXPECT_DOUBLE_EQ(pts[1].x(), 10);  // w / 59 apart
    EXPECT_DOUBLE_EQ(pts[59].x(), 590);
    EXPECT_DOUBLE_EQ(pts[0].y(), 90);
}

TEST(DiskGraphGeometry, SharedScaleAndPeakLabel) {
    // The scale never falls below 1, which keeps the division by it valid for an idle disk. The
    // same floor is why two zero samples are labelled 1 B/s, while a single sample, which draws no
    // line, gets no label.
    EXPECT_EQ(DiskIOGraph::scale({}), 1);
    EXPECT_EQ(DiskIOGraph::peakLabel(rates({{5, 5}})), QString());
    EXPECT_EQ(DiskIOGraph::peakLabel(rates({{0, 0}, {0, 0}})), QStringLiteral("peak 1 B/s"));
    const auto samples = rates({{100, 0}, {200, 4096}});
    // The scale is the highest value of either direction: the write of 4096 outranks the reads of
    // 100 and 200.
    EXPECT_EQ(DiskIOGraph::scale(samples), 4096);
    EXPECT_EQ(DiskIOGraph::peakLabel(samples), QStringLiteral("peak 4.0 KB/s"));
    // The read line is drawn on the write burst's scale.
    EXPECT_EQ(DiskIOGraph::points(samples, false, 4096, QSizeF(50, 4096)),
              (QList<QPointF>{{0, 3996}, {50, 3896}}));
    // The flag picks the write values. The height equals the scale, so 1 B/s is one unit: the
    // reads of 100 and 200 lie at 3996 and 3896, and the writes of 0 and 4096 at the bottom and
    // the top.
    EXPECT_EQ(DiskIOGraph::points(samples, true, 4096, QSizeF(50, 4096)),
              (QList<QPointF>{{0, 4096}, {50, 0}}));
}

TEST(FormatRate, TableOfCases) {
    // Units change at multiples of 1024 and stop at GB. Values below 100 in their unit get one
    // decimal and others none, and that choice is made before rounding: 100 * 1024 - 51 is about
    // 99.95 KB, which still gets its decimal and reads 100.0, while exactly 100 KB reads 100.
    // Negative values and NaN read as zero.
    const std::pair<double, const char*> cases[] = {
        {0, "0 B/s"},
        {-12, "0 B/s"},
        {std::nan(""), "0 B/s"},
        {1023, "1023 B/s"},
        {1024, "1.0 KB/s"},
        {10240, "10.0 KB/s"},
        {15.3 * 1024, "15.3 KB/s"},
        {99.96 * 1024, "100.0 KB/s"},
        {100 * 1024 - 51, "100.0 KB/s"},
        {100 * 1024, "100 KB/s"},
        {5.0 * 1048576, "5.0 MB/s"},
        {2048.0 * 1073741824, "2048 GB/s"},
    };
    for (auto [value, text] : cases) EXPECT_EQ(formatRate(value).toStdString(), text) << value;
}

TEST(MemoryUsageGraphSamples, KeepIdsUsagesAndOrder) {
    const auto out = MemoryUsageGraph::cpuSamples({{7, 12.5}, {8, 60}});
    ASSERT_EQ(out.size(), 2);
    // Starting at 7 shows that ids are carried over and not counted afresh from 0.
    EXPECT_EQ(out[0].id, 7);
    EXPECT_EQ(out[1].usage, 60);
    EXPECT_TRUE(MemoryUsageGraph::cpuSamples({}).isEmpty());
}

TEST_F(Cards, CPUCardHoldsDemandAndTheProcessListWhileShown) {
    AnimationClock clock;
    // The menu bar's demand is set first, so that hiding the card later removes the page's demand
    // but leaves the load loop running.
    cpu.setMenuBarActive(true);
    cpu.updateMonitoring();
    // Created on the heap so that it can be deleted at a chosen moment below, while it is still
    // shown.
    auto* card = new CPULiveUsageCard(Palette::orange(), &cpu);
    EXPECT_EQ(card->figure()->valueText(), QStringLiteral("0"));
    EXPECT_EQ(card->userChip()->valueText(), QStringLiteral("0%"));
    card->show();
    EXPECT_TRUE(cpu.pageActive());
    EXPECT_TRUE(cpu.monitor()->processTask());

    // 99.6 % reads 100; a user share of 0.4 % reads 0%.
    ticks->set(0, 0, 0, 0);
    cpu.monitor()->sample();
    // Busy is 4 + 996 of 1004 ticks, about 99.6 %.
    ticks->advance(4, 996, 4, 0);
    cpu.monitor()->sample();
    // Busy is 996 of 1000 ticks, 99.6 %, and the user part is 4 of 1000, 0.4 %. The figures are
    // rounded, not cut, hence 100 and 0.
    ticks->advance(4, 992, 4, 0);
    cpu.monitor()->sample();
    clock.advance(Motion::springDurationMs());  // the figure has counted up
    EXPECT_EQ(card->figure()->valueText(), QStringLiteral("100"));
    EXPECT_EQ(card->userChip()->valueText(), QStringLiteral("0%"));
    // Three samples give two points, since the first is only the baseline.
    EXPECT_EQ(card->graph()->samples().size(), 2);

    card->hide();
    EXPECT_FALSE(cpu.pageActive());
    EXPECT_FALSE(cpu.monitor()->processTask());
    EXPECT_TRUE(cpu.monitor()->monitoringTask());  // the menu bar still wants samples
    card->show();
    EXPECT_TRUE(cpu.monitor()->processTask());
    delete card;  // destroyed while shown: leaves like a hide
    EXPECT_FALSE(cpu.pageActive());
    EXPECT_FALSE(cpu.monitor()->processTask());
}

TEST_F(Cards, MemoryAndDiskCardsHoldTheirPageDemand) {
    AnimationClock clock;
    // 7.96 of 16 GiB is 49.75 %: the tile rounds to 8.0 GB and the figure to 50, while the bar
    // below keeps the unrounded fraction.
    memory->next = MemoryStats{uint64_t(7.96 * 1073741824.0), 0, 0, 16ull << 30};
    {
        MemoryLiveUsageCard card(Palette::green(), &mem);
        card.show();
        EXPECT_TRUE(mem.pageActive());
        EXPECT_TRUE(mem.monitor()->perProcessTask());
        mem.monitor()->sample();
        clock.advance(Motion::springDurationMs());  // the figure has counted up
        EXPECT_EQ(card.tiles()[0]->valueText(), QStringLiteral("8.0 GB"));
        EXPECT_EQ(card.tiles()[4]->title(), QStringLiteral("Compressed"));
        EXPECT_EQ(card.figure()->valueText(), QStringLiteral("50"));
        EXPECT_DOUBLE_EQ(card.bar()->usedFraction(),
                         mem.monitor()->statistics().usagePercent / 100);
        card.hide();
        EXPECT_FALSE(mem.pageActive());
        // No other flag asks for memory samples here, so hiding the card ends the loop altogether,
        // unlike in the CPU test above.
        EXPECT_FALSE(mem.monitor()->monitoringTask());
    }
    DiskLiveActivityCard card(Palette::cyan(), &disk);
    card.show();
    PeriodicLoop* loop = disk.monitor()->monitoringTask();
    ASSERT_TRUE(loop);
    EXPECT_EQ(card.readTile()->color(), Palette::cyan());
    EXPECT_EQ(card.writeTile()->color(), LiveGraphStyle::standardOrange());  // not the accent
    card.hide();
    EXPECT_FALSE(disk.monitor()->monitoringTask());
}

TEST_F(Cards, CPUTableEmptyStateControlsAndRows) {
    // The arguments after the service are the first sort field, descending order, the widths of
    // the CPU and memory columns and the row limit.
    CPUProcessListCard card(Palette::orange(), &cpu, ProcessSortField::cpu, true, 72, 88, 2);
    card.resize(600, 400);
    card.show();
    EXPECT_FALSE(card.emptyState()->isHidden());
    EXPECT_TRUE(card.tableHeader()->isHidden());
    EXPECT_EQ(card.sortMenuButton()->text(), QStringLiteral("CPU"));
    EXPECT_EQ(card.directionButton()->toolTip(), QStringLiteral("Descending"));
    QStringList options;
    // The "Sort by" section heading is an action of the menu as well, a separator, and has to be
    // left out of the options.
    for (QAction* a : card.sortMenu()->actions())
        if (!a->isSeparator()) options.append(a->text());
    EXPECT_EQ(options, (QStringList{"CPU usage", "Memory", "Name"}));

    // Usage comes from the two snapshots one second apart. CPU time is in nanoseconds: 123,400,000
    // in one second is 12.34 %, shown as 12.3%, Beta gets 5 % and gamma 0.
    cpu.monitor()->applySnapshot(
        snapshot(10, {{1, "alpha", 0, 300}, {2, "Beta", 0, 100}, {3, "gamma", 0, 200}}));
    cpu.monitor()->applySnapshot(snapshot(
        11,
        {{1, "alpha", 123'400'000, 300}, {2, "Beta", 50'000'000, 100}, {3, "gamma", 0, 1572864}}));
    EXPECT_TRUE(card.emptyState()->isHidden());
    const auto rows = card.visibleRows();
    ASSERT_EQ(rows.size(), 2);  // the row limit
    // Only the rows on screen get their swapped-out memory read by the next walks.
    EXPECT_EQ(cpu.monitor()->shownProcesses(), (std::vector<int32_t>{1, 2}));
    // The cast is unchecked and holds because this card fills its table with CPUProcessRow; the
    // memory card's rows have another type.
    auto* top = static_cast<CPUProcessRow*>(rows[0]);
    EXPECT_EQ(top->process().name, QStringLiteral("alpha"));
    EXPECT_EQ(top->cpuText(), QStringLiteral("12.3%"));
    EXPECT_EQ(top->cpuTextColor(), Palette::textPrimary());
    EXPECT_EQ(top->dotColor(), Palette::orange());

    // Toggling the direction keeps the field; picking a field keeps the direction.
    card.directionButton()->click();
    EXPECT_FALSE(card.descending());
    EXPECT_EQ(card.directionButton()->toolTip(), QStringLiteral("Ascending"));
    // Ascending order brings gamma to the top, which used no CPU. An idle row has the secondary
    // text colour and does not use the accent for its dot.
    auto* idle = static_cast<CPUProcessRow*>(card.visibleRows()[0]);
    EXPECT_EQ(idle->process().name, QStringLiteral("gamma"));
    EXPECT_EQ(idle->cpuTextColor(), Palette::textSecondary());
    EXPECT_NE(idle->dotColor(), Palette::orange());
    EXPECT_EQ(idle->memoryText(), QStringLiteral("1.5 MB"));
    // Index 0 is the section heading and 1 is "CPU usage", so 2 is "Memory". Still ascending, the
    // smallest row, Beta with 100 bytes, then leads.
    card.sortMenu()->actions()[2]->trigger();  // after the "Sort by" section
    EXPECT_EQ(card.sortField(), ProcessSortField::memory);
    EXPECT_EQ(card.sortMenuButton()->text(), QStringLiteral("Memory"));
    EXPECT_FALSE(card.descending());
    EXPECT_EQ(static_cast<CPUProcessRow*>(card.visibleRows()[0])->process().name,
              QStringLiteral("Beta"));

    // Stopping the list brings the empty state back.
    cpu.monitor()->stopProcessMonitoring();
    EXPECT_FALSE(card.emptyState()->isHidden());
    EXPECT_TRUE(card.visibleRows().isEmpty());
    // The list of shown pids must empty along with the table, or later walks would go on reading
    // extra memory figures for rows no longer on screen.
    EXPECT_TRUE(cpu.monitor()->shownProcesses().empty());
    EXPECT_EQ(ProcessTableCard::headerCells({{"Process", 0}, {"CPU", 72}, {"Memory", 88}}, 400)
                  .at(1)
                  .first,
              QStringLiteral("CPU"));
}

TEST_F(Cards, CPUTableWithARowLimitOfZeroShowsOnlyItsHeader) {
    CPUProcessListCard card(Palette::orange(), &cpu, ProcessSortField::cpu, true, 72, 88, 0);
    card.show();
    cpu.monitor()->applySnapshot(snapshot(10, {{1, "a", 0, 0}}));
    cpu.monitor()->applySnapshot(snapshot(11, {{1, "a", 0, 0}}));
    // The header appears because the monitor has a process to list. The empty state follows the
    // monitor's data, not the number of rows drawn, which the limit holds at 0.
    EXPECT_FALSE(card.tableHeader()->isHidden());
    EXPECT_TRUE(card.visibleRows().isEmpty());
    const auto cells =
        ProcessTableCard::headerCells({{"Process", 0}, {"CPU", 72}, {"Memory", 88}}, 400);
    ASSERT_EQ(cells.size(), 3);
    EXPECT_EQ(cells[0].first, QStringLiteral("PROCESS"));
    EXPECT_EQ(cells[2].first, QStringLiteral("MEMORY"));
    // QRect::right() is left + width - 1, hence the extra 1: with 8 of padding the last column
    // covers x = 304 to 391, which is 88 wide.
    EXPECT_EQ(cells[2].second.right(), 400 - 8 - 1);  // trailing column ends at the padding
    EXPECT_EQ(cells[2].second.width(), 88);
}

TEST_F(Cards, MemoryTableRowsAndControls) {
    MemoryPerProcessCard card(Palette::green(), &mem, MemorySortField::memory, true, 90, 64);
    card.show();
    EXPECT_FALSE(card.emptyState()->isHidden());
    EXPECT_TRUE(card.tableHeader()->isHidden());
    EXPECT_EQ(card.sortMenuButton()->text(), QStringLiteral("Memory"));

    memory->next = MemoryStats{0, 0, 0, 12'743'680};  // shares: 1,572,864 B is 12.34 %
    // The three entries of 512 KiB add up to 1.5 MiB under one name and so rank above "big" with 1
    // MiB and "one" with 512 KiB.
    mem.monitor()->applyProcessMemory(MemoryMonitor::groupProcessMemory({{"one", 512 * 1024},
                                                                         {"three", 512 * 1024},
                                                                         {"three", 512 * 1024},
                                                                         {"three", 512 * 1024},
                                                                         {"big", 1024 * 1024}}));
    const auto rows = card.visibleRows();
    ASSERT_EQ(rows.size(), 3);
    auto* first = static_cast<MemoryProcessRow*>(rows[0]);
    EXPECT_EQ(first->process().name, QStringLiteral("three"));
    EXPECT_EQ(first->countText(), QStringLiteral("\u00d73"));
    EXPECT_EQ(first->memoryText(), QStringLiteral("1.5 MB"));
    EXPECT_EQ(first->shareText(), QStringLiteral("12.3%"));
    // A name with a single process shows no count.
    EXPECT_EQ(static_cast<MemoryProcessRow*>(rows[2])->countText(), QString());

    card.sortMenu()->actions()[2]->trigger();  // Name
    EXPECT_TRUE(card.descending());
    EXPECT_EQ(static_cast<MemoryProcessRow*>(card.visibleRows()[0])->process().name,
              QStringLiteral("three"));
    card.directionButton()->click();
    // "big" first proves the order is by name: ascending by memory, "one" would lead. The
    // descending check before it could not tell, as "three" leads by memory too.
    EXPECT_EQ(static_cast<MemoryProcessRow*>(card.visibleRows()[0])->process().name,
              QStringLiteral("big"));
    EXPECT_EQ(card.directionButton()->toolTip(), QStringLiteral("Ascending"));
}

using Pixels::anyNear;

TEST_F(Cards, GraphsPlotTheirSamples) {
    // The middle of three samples, 90 %, at x = 150, y = 160 x 0.1 on a 300 x 160 graph.
    const QRect middle(148, 14, 5, 5);
    // No samples and a single sample must leave the spot unpainted. The small square around the
    // point allows for the line's width and smoothed edges.
    for (const auto& [samples, plotted] :
         {std::pair{usages({}), false}, std::pair{usages({50}), false},
          std::pair{usages({10, 90, 40}), true}}) {
        CPUUsageGraph graph(samples, Palette::orange());
        graph.resize(300, 160);
        EXPECT_EQ(anyNear(graph.grab().toImage(), middle, Palette::orange()), plotted)
            << samples.size();
    }
}

TEST_F(Cards, PeakLabelsSitAboveWhatTheGraphsDraw) {
    // The newest sample is the peak: it reaches the top of the plot at the trailing edge, right
    // where the label is.
    const QColor write(255, 159, 10);
    DiskIOGraph disk(rates({{0, 0}, {1024, 4096}}), Palette::cyan(), write);
    disk.resize(300, 160);
    const QImage img = disk.grab().toImage();
    const QFontMetrics metrics(LiveGraphStyle::caption2());
    const int labelWidth =
        metrics.horizontalAdvance(DiskIOGraph::peakLabel(rates({{0, 0}, {1024, 4096}})));
    // Rebuilds the rectangle the label occupies, 6 in from the top and the trailing edge, with the
    // same font and text. The line's colour must not appear inside it.
    const QRect label(300 - 6 - labelWidth, 6, labelWidth, metrics.height());
    EXPECT_FALSE(anyNear(img, label, write));
    const int band = qCeil(LiveGraphStyle::peakLabelBand());
    // Between x = 270 and 289 the rising line is within a tenth of its peak, so it must show up
    // near the lower edge of the label's band. Without this check, a graph that drew nothing would
    // pass the one above.
    EXPECT_TRUE(anyNear(img, QRect(270, band - 2, 20, 12), write));  // the line just below it
}

namespace {
// The CPU graph as its parts draw it straight onto `under`: no cached layer, one path for the
// whole area and one for the line.
QImage plainCPUGraph(const QList<CPUHistoryPoint>& samples, QSize size, const QColor& accent,
                     const QColor& under) {
    QImage image = GraphParts::plainBackdrop(size, accent, under);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(QPointF(0, 0), QSizeF(size));
    const QList<QPointF> pts = CPUUsageGraph::points(samples, bounds.size());
    QPainterPath line;
    line.addPolygon(QPolygonF(pts));
    QPainterPath area = line;
    area.lineTo(pts.last().x(), size.height());
    area.lineTo(pts.first().x(), size.height());
    area.closeSubpath();
    QLinearGradient fill(0, 0, 0, size.height());
    fill.setColorAt(0, Palette::withOpacity(accent, 0.35));
    fill.setColorAt(1, Palette::withOpacity(accent, 0.02));
    p.fillPath(area, fill);
    // The line in one stroke on a layer of its own, faded there.
    QImage layer(size, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter l(&layer);
        l.setRenderHint(QPainter::Antialiasing);
        QPen pen(accent, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        pen.setMiterLimit(10);
        l.strokePath(line, pen);
        l.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        QLinearGradient fade(0, 0, size.width(), 0);
        fade.setColorAt(0, QColor(0, 0, 0, 255));
        fade.setColorAt(1, QColor(0, 0, 0, qRound(255 * 0.75)));
        l.fillRect(layer.rect(), fade);
    }
    p.drawImage(0, 0, layer);
    LiveGraphStyle::paintGraphBorder(p, bounds, accent);
    return image;
}

QImage drawnGraph(CPUUsageGraph& graph, const QColor& under) {
    QImage drawn(graph.size(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(under);
    graph.render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
    return drawn;
}
}  // namespace

TEST(CPUUsageGraph, DrawsWhatItsPartsDrawAtEverySizeAndAsTheHistoryMovesOn) {
    // The line and the area are drawn in strips and the frame comes from cached layers; the
    // pixels must be those of drawing each part whole, to within rounding, the line's fade
    // steps and its cut ends: with sharp steps
    // (a load that comes and goes), the extremes, and a history that moves on by one sample.
    const auto history = [](int first, int count, auto usage) {
        QList<CPUHistoryPoint> h;
        for (int i = first; i < first + count; ++i) h.append({i, usage(i)});
        return h;
    };
    const auto steps = [](int i) { return (i / 2) % 2 ? 42.0 + i % 3 : 4.0 + i % 2; };
    const auto wave = [](int i) { return 50 + 45 * std::sin(i / 3.0); };
    const auto extremes = [](int i) { return i % 7 < 3 ? 100.0 : 0.0; };
    CPUUsageGraph graph(history(0, 60, steps), Palette::orange());
    for (const QSize size : {QSize(632, 160), QSize(547, 160), QSize(300, 120), QSize(632, 160)}) {
        graph.resize(size);
        // The line's fade is held at its value at the centre of each of its strips, so it strays
        // by up to half of one strip's step, (1 - 0.75) / strips / 2 of full opacity; against
        // any colour beneath, that moves a channel by as much of 255. Each strip's piece of the
        // line is cut short outside the strip, and Qt's rasteriser holds an outline's points to
        // a 1/64 px grid, so a cut end lies up to 1/128 px off the whole line's edge, as may
        // the whole line's own: an edge pixel's coverage moves by up to 1/64. Rounding adds one.
        const double strips = double(size.width()) / LiveGraphStyle::kFadeStripWidth;
        const int tolerance = qCeil(255 * (1 - 0.75) / strips / 2) + qCeil(255 / 64.0) + 1;
        for (int first = 0; first < 3; ++first) {
            for (const auto& samples :
                 {history(first, 60, steps), history(first, 60, wave), history(first, 60, extremes),
                  history(first, 2, wave), history(first, 9, steps)}) {
                graph.setSamples(samples);
                for (const QColor under : {QColor(30, 30, 34), QColor(200, 180, 40)}) {
                    EXPECT_LE(Pixels::largestDifference(
                                  drawnGraph(graph, under),
                                  plainCPUGraph(samples, size, Palette::orange(), under)),
                              tolerance)
                        << size.width() << "x" << size.height() << ", " << samples.size()
                        << " samples from " << first << " over " << under.name().toStdString();
                }
            }
        }
    }
}
