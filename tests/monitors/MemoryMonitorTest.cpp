#include "monitors/MemoryMonitor.h"

#include "monitors/FakeLoadReaders.h"
#include "support/TestSupport.h"


#include <gtest/gtest.h>

namespace {
constexpr uint64_t GiB = 1024ull * 1024 * 1024;

struct MemoryFixture : ::testing::Test {
    std::shared_ptr<FakeMemory> stats = std::make_shared<FakeMemory>();
    std::shared_ptr<FakeLister> ps = std::make_shared<FakeLister>();
    MemoryMonitor monitor{stats, ps};
};
}  // namespace

TEST_F(MemoryFixture, FiguresFromTheStatistics) {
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
    monitor.sample();
    EXPECT_EQ(monitor.statistics().freeGB, 0);
    EXPECT_EQ(monitor.statistics().usagePercent, 100);
}

TEST_F(MemoryFixture, AnnouncesOnlyChangedFiguresButEveryHistoryPoint) {
    stats->next = MemoryStats{4 * GiB, 2 * GiB, 1 * GiB, 16 * GiB};
    monitor.sample();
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
    EXPECT_EQ(monitor.history().size(), 3);
    EXPECT_DOUBLE_EQ(monitor.statistics().activeGB, 5);
}

TEST_F(MemoryFixture, HistoryKeeps60PointsWithIncreasingIds) {
    stats->next = MemoryStats{1 * GiB, 0, 0, 16 * GiB};
    for (int i = 0; i < 65; ++i) monitor.sample();
    ASSERT_EQ(monitor.history().size(), 60);
    EXPECT_EQ(monitor.history().first().id, 5);
    EXPECT_EQ(monitor.history().last().id, 64);
}

TEST(MemoryPsParsing, GroupsLinesByExecutableName) {
    const QByteArray output =
        "  1234 /Applications/Some App.app/Contents/MacOS/Some App\n"
        "   766 /Applications/Some App.app/Contents/MacOS/Some App\n"
        "RSS COMMAND\n"                  // a header: not a number
        "    10 bash\n"
        "    +5 bash\t \n"               // plus sign; trailing blanks trimmed
        "\n"
        "   123\n"                       // no command
        "    12    \n"                   // command only blanks
        "  18014398509481984 huge\n"     // 2^54 KiB: out of range
        "  18014398509481983 big\n"
        "   -4 negative\n"
        "    7 /usr/lib/dir/\n"          // trailing slash does not count
        "    1 /\n";
    const ProcessMemoryMap map = MemoryMonitor::parseProcessMemory(output);
    ASSERT_TRUE(map.contains(QStringLiteral("Some App")));
    EXPECT_EQ(map.value(QStringLiteral("Some App")).bytes, 2048000u);
    EXPECT_EQ(map.value(QStringLiteral("Some App")).count, 2);
    EXPECT_EQ(map.value(QStringLiteral("bash")).bytes, 15u * 1024);
    EXPECT_EQ(map.value(QStringLiteral("bash")).count, 2);
    EXPECT_EQ(map.value(QStringLiteral("big")).bytes, 18014398509481983ull * 1024);
    EXPECT_EQ(map.value(QStringLiteral("dir")).count, 1);
    EXPECT_EQ(map.value(QStringLiteral("/")).count, 1);
    EXPECT_FALSE(map.contains(QStringLiteral("huge")));
    EXPECT_FALSE(map.contains(QStringLiteral("negative")));
    EXPECT_EQ(map.size(), 5);

    EXPECT_TRUE(MemoryMonitor::parseProcessMemory("  100 caf\xc3\xa9\n").contains(
        QStringLiteral("caf\u00e9")));
    EXPECT_TRUE(MemoryMonitor::parseProcessMemory("  100 bad\xff\n").isEmpty());  // not UTF-8
}

TEST_F(MemoryFixture, RowsFromPsAndKeptWhenPsGivesNothing) {
    stats->next = MemoryStats{0, 0, 0, 1024 * 1024};
    SignalCounter changed(&monitor, &MemoryMonitor::perProcessChanged);
    monitor.applyProcessMemory(MemoryMonitor::parseProcessMemory("  256 a\n  256 a\n  128 b\n"));
    ASSERT_EQ(monitor.perProcess().size(), 2);
    for (const ProcessMemoryUsage& r : monitor.perProcess()) {
        EXPECT_EQ(r.id, r.name);
        if (r.name == QStringLiteral("a")) {
            EXPECT_EQ(r.memoryBytes, 512u * 1024);
            EXPECT_DOUBLE_EQ(r.percent, 50);
            EXPECT_EQ(r.processCount, 2);
        }
    }
    EXPECT_EQ(changed.count(), 1);

    ps->setOutput(std::nullopt);  // ps missing or hung
    monitor.applyProcessMemory(MemoryMonitor::collectProcessMemory(*ps));
    EXPECT_EQ(monitor.perProcess().size(), 2);
    EXPECT_EQ(changed.count(), 1);

    stats->next.reset();  // physical memory unknown: shares read 0
    monitor.applyProcessMemory(MemoryMonitor::parseProcessMemory("  4 c\n"));
    ASSERT_EQ(monitor.perProcess().size(), 1);
    EXPECT_EQ(monitor.perProcess().first().percent, 0);
}
