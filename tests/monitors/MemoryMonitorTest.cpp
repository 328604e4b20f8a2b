/*
 * Drives a MemoryMonitor by hand, with fakes standing in for the system's readings, and checks the
 * figures, history points, signals and per-process rows it publishes. Each fixture test first sets
 * what the fakes will return and then calls sample, or collectProcessMemory followed by
 * applyProcessMemory, so no timer loop takes part. The fixture and the monitor share the fakes,
 * which is why a value changed after construction reaches the next reading. Grouping by name is a
 * static function and is tested without the fixture.
 */
#include "monitors/MemoryMonitor.h"

#include "monitors/FakeLoadReaders.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {
constexpr uint64_t GiB = 1024ull * 1024 * 1024;

struct MemoryFixture : ::testing::Test {
    std::shared_ptr<FakeMemory> stats = std::make_shared<FakeMemory>();
    std::shared_ptr<FakeLister> ps = std::make_shared<FakeLister>();
    // Must stay below the two fakes: members are initialised in declaration order, and the monitor
    // is built from both pointers.
    MemoryMonitor monitor{stats, ps};
};
}  // namespace

TEST_F(MemoryFixture, FiguresFromTheStatistics) {
    // The fields are active, wired, compressed and physical bytes. Used is the sum of the first
    // three, 4 + 2 + 1 = 7 GiB, which leaves 9 of 16 free and gives 7 / 16 = 43.75 %.
    stats->next = MemoryStats{4 * GiB, 2 * GiB, 1 * GiB, 16 * GiB};
    monitor.sample();  // no baseline: the first sample already publishes
    EXPECT_DOUBLE_EQ(monitor.statistics().usedGB, 7);
    EXPECT_DOUBLE_EQ(monitor.statistics().freeGB, 9);
    EXPECT_DOUBLE_EQ(monitor.statistics().totalGB, 16);
    EXPECT_DOUBLE_EQ(monitor.statistics().activeGB, 4);
    EXPECT_DOUBLE_EQ(monitor.statistics().wiredGB, 2);
    EXPECT_DOUBLE_EQ(monitor.statistics().compressedGB, 1);
    EXPECT_DOUBLE_EQ(monitor.statistics().usagePercent, 43.75);
    ASSERT_EQ(monitor.history().size(), 1);
    EXPECT_EQ(monitor.history().first().id, 0);

    // Used beyond physical: nothing free, 100 %.
    stats->next = MemoryStats{10 * GiB, 4 * GiB, 4 * GiB, 16 * GiB};
    // Used now adds up to 18 GiB of 16. An unclamped unsigned subtraction would wrap to a huge
    // free figure, and the percentage would read 112.5.
    monitor.sample();
    EXPECT_EQ(monitor.statistics().freeGB, 0);
    EXPECT_EQ(monitor.statistics().usagePercent, 100);
}

TEST_F(MemoryFixture, AnnouncesOnlyChangedFiguresButEveryHistoryPoint) {
    stats->next = MemoryStats{4 * GiB, 2 * GiB, 1 * GiB, 16 * GiB};
    monitor.sample();
    // Both counters attach after the first sample, so its own announcements are not counted.
    SignalCounter figures(&monitor, &MemoryMonitor::statisticsChanged);
    SignalCounter history(&monitor, &MemoryMonitor::historyChanged);
    stats->next->activeBytes = 5 * GiB;
    monitor.sample();
    monitor.sample();  // the same reading: a point, no announcement
    EXPECT_EQ(figures.count(), 1);
    EXPECT_EQ(history.count(), 2);

    // A failed reading skips the second: no figure, no point.
    stats->next.reset();
    monitor.sample();
    // The three points are the first sample, the changed one and the repeated one.
    EXPECT_EQ(monitor.history().size(), 3);
    EXPECT_DOUBLE_EQ(monitor.statistics().activeGB, 5);
}

TEST_F(MemoryFixture, HistoryKeeps60PointsWithIncreasingIds) {
    stats->next = MemoryStats{1 * GiB, 0, 0, 16 * GiB};
    for (int i = 0; i < 65; ++i) monitor.sample();
    ASSERT_EQ(monitor.history().size(), 60);
    // The samples take ids 0 to 64. The oldest five fall out, and ids are not renumbered, so the
    // first one left is 5.
    EXPECT_EQ(monitor.history().first().id, 5);
    EXPECT_EQ(monitor.history().last().id, 64);
}

TEST(MemoryProcessGrouping, SumsPerNameAsTheKernelStatesIt) {
    constexpr uint64_t max = UINT64_MAX;
    const ProcessMemoryMap map = MemoryMonitor::groupProcessMemory({
        {"bash", 10 * 1024},
        {"bash", 5 * 1024},
        {"kworker/5:0", 0},  // a kernel thread: a name, never a path
        {"ksoftirqd/5", 0},
        {"migration/5", 0},     // not merged with ksoftirqd/5 on "5"
        {"Web Content", 4096},  // spaces kept
        {"caf\xc3\xa9", 1},
        {"", 99},  // nameless: left out
        {"big", max - 1},
        {"big", 5},  // sums saturate
    });
    EXPECT_EQ(map.value(QStringLiteral("bash")).bytes, 15u * 1024);
    EXPECT_EQ(map.value(QStringLiteral("bash")).count, 2);
    EXPECT_EQ(map.value(QStringLiteral("kworker/5:0")).count, 1);
    EXPECT_EQ(map.value(QStringLiteral("ksoftirqd/5")).count, 1);
    EXPECT_EQ(map.value(QStringLiteral("migration/5")).count, 1);
    EXPECT_EQ(map.value(QStringLiteral("Web Content")).bytes, 4096u);
    EXPECT_TRUE(map.contains(QStringLiteral("caf\u00e9")));
    // A plain 64-bit sum of max - 1 and 5 would wrap round to 3.
    EXPECT_EQ(map.value(QStringLiteral("big")).bytes, max);
    EXPECT_EQ(map.value(QStringLiteral("big")).count, 2);
    EXPECT_EQ(map.size(), 7);
}

TEST_F(MemoryFixture, RowsFromTheWalkAndKeptWhenItGivesNothing) {
    // Physical memory of 1 MiB makes the 512 KiB of "a" exactly 50 %. Nothing calls sample here,
    // so the shares rest on a reading made while the rows are applied.
    stats->next = MemoryStats{0, 0, 0, 1024 * 1024};
    SignalCounter changed(&monitor, &MemoryMonitor::perProcessChanged);
    std::vector<ResidentSize> buffer;
    ps->setOutput(
        std::vector<ResidentSize>{{"a", 256 * 1024}, {"a", 256 * 1024}, {"b", 128 * 1024}});
    monitor.applyProcessMemory(MemoryMonitor::collectProcessMemory(*ps, buffer));
    ASSERT_EQ(monitor.perProcess().size(), 2);
    // Rows are looked up by name because their order is not part of what is checked.
    for (const ProcessMemoryUsage& r : monitor.perProcess()) {
        EXPECT_EQ(r.id, r.name);
        if (r.name == QStringLiteral("a")) {
            EXPECT_EQ(r.memoryBytes, 512u * 1024);
            EXPECT_DOUBLE_EQ(r.percent, 50);
            EXPECT_EQ(r.processCount, 2);
        }
    }
    EXPECT_EQ(changed.count(), 1);

    ps->setOutput(std::nullopt);  // the process list cannot be read
    // A failed walk gives nothing to apply: the old rows stay and no signal is sent, so the
    // counter remains at 1.
    monitor.applyProcessMemory(MemoryMonitor::collectProcessMemory(*ps, buffer));
    EXPECT_EQ(monitor.perProcess().size(), 2);
    EXPECT_EQ(changed.count(), 1);

    stats->next.reset();  // physical memory unknown: shares read 0
    monitor.applyProcessMemory(MemoryMonitor::groupProcessMemory({{"c", 4096}}));
    ASSERT_EQ(monitor.perProcess().size(), 1);
    EXPECT_EQ(monitor.perProcess().first().percent, 0);
}
