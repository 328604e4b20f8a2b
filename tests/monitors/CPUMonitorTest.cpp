/*
 * Feeds a CPUMonitor scripted tick counters and process walks and checks the load, history and
 * process rows it derives from them. Both halves work on differences: a first reading is just a
 * baseline, and figures appear from the second on. Most tests therefore take a baseline, move the
 * fakes and then call sample() or applySnapshot() by hand, which keeps timing out of the results.
 * The loop test instead starts the monitor's own process loop and waits for rows to appear.
 */
#include "monitors/CPUMonitor.h"

#include "monitors/FakeLoadReaders.h"
#include "core/PeriodicLoop.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
// GoogleTest builds a new fixture for each test, so baselines, history and point ids start afresh
// every time.
struct CPUFixture : ::testing::Test {
    std::shared_ptr<FakeTicks> ticks = std::make_shared<FakeTicks>();
    std::shared_ptr<FakeProcesses> procs = std::make_shared<FakeProcesses>();
    // Must stay below the two fakes: members are initialised in declaration order, and this
    // initialiser uses both.
    CPUMonitor monitor{ticks, procs};
};

// Builds a walk without a process reader. Memory and name follow from the pid (pid 1 has 1000
// bytes and the name "p1"), so a row can be checked against its pid alone. CPU times are in
// nanoseconds, and seconds may be fractional, as in 101.05.
ProcessSnapshot snapshotAt(double seconds, std::unordered_map<int32_t, uint64_t> cpu) {
    ProcessSnapshot s;
    s.time = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(seconds)));
    for (const auto& [pid, t] : cpu) {
        s.cpuTime[pid] = t;
        s.memory[pid] = static_cast<uint64_t>(pid) * 1000;
        s.names[pid] = QStringLiteral("p%1").arg(pid);
    }
    return s;
}

// Null means that the process has no row, which the tests use to check that it is left out.
const ProcessCPUUsage* row(const CPUMonitor& m, int32_t pid) {
    for (const auto& r : m.processes())
        if (r.pid == pid) return &r;
    return nullptr;
}
}  // namespace

TEST_F(CPUFixture, FirstReadingOnlySetsTheBaseline) {
    // 300 of these 400 ticks are not idle, so shares taken from the absolute counts would show 75
    // %. The expected 0 proves that one reading alone gives no load.
    ticks->set(100, 100, 100, 100);
    SignalCounter history(&monitor, &CPUMonitor::historyChanged);
    monitor.sample();
    EXPECT_TRUE(monitor.previousTicks());
    EXPECT_EQ(monitor.load().currentUsage, 0);
    EXPECT_TRUE(monitor.history().isEmpty());
    EXPECT_EQ(history.count(), 0);

    // No tick elapsed: only the baseline could move; nothing is published.
    monitor.sample();
    EXPECT_TRUE(monitor.history().isEmpty());
    EXPECT_EQ(history.count(), 0);
}

// Each sample becomes the baseline of the next, so a case depends on its own deltas alone. In the
// first, 100 ticks pass and 50 are idle: 50 % in total, of which user is 30 and system 15. The 5
// nice ticks show up only as the remainder.
TEST_F(CPUFixture, SharesOfTheTicksSinceTheLastReading) {
    struct Case {
        uint32_t dUser, dSystem, dIdle, dNice;
        double total, user, system;
    };
    const Case cases[] = {
        {30, 15, 50, 5, 50, 30, 15},  // nice counts only in the total
        {0, 0, 100, 0, 0, 0, 0},
        {100, 0, 0, 0, 100, 100, 0},
        {1, 1, 1, 1, 75, 25, 25},
    };
    ticks->set(1000, 1000, 1000, 1000);
    monitor.sample();
    for (const Case& c : cases) {
        ticks->advance(c.dUser, c.dSystem, c.dIdle, c.dNice);
        monitor.sample();
        EXPECT_DOUBLE_EQ(monitor.load().currentUsage, c.total);
        EXPECT_DOUBLE_EQ(monitor.load().userUsage, c.user);
        EXPECT_DOUBLE_EQ(monitor.load().systemUsage, c.system);
    }
    // Four cases give four points, because the baseline sample added none. The last case has 3 of
    // 4 ticks not idle, hence 75.
    EXPECT_EQ(monitor.history().size(), 4);
    EXPECT_DOUBLE_EQ(monitor.history().last().usage, 75);
}

TEST_F(CPUFixture, TickArithmeticIsModulo2To32) {
    // A counter about to wrap still gives the right difference.
    ticks->set(0xFFFFFFF0u, 0, 0xFFFFFFFFu - 10, 0);
    // User goes from 0xFFFFFFF0 to 0x10 and idle from 0xFFFFFFF5 to 0x55. Unsigned 32-bit
    // subtraction still gives 32 and 96, so user has 32 of 128 ticks, or 25 %. Subtracting in a
    // wider type would give large negative differences.
    monitor.sample();
    ticks->advance(0x20, 0, 0x60, 0);  // both wrap
    monitor.sample();
    EXPECT_DOUBLE_EQ(monitor.load().userUsage, 25);
    EXPECT_DOUBLE_EQ(monitor.load().currentUsage, 25);

    // Per-processor counters of 2^31 and more are summed as unsigned values.
    ticks->next = std::vector<ProcessorTicks>{{0x80000000u, 0, 10, 0}, {0x80000000u, 0, 10, 0}};
    // The two user counters add up to exactly 2^32, which is 0 in 32 bits. That is harmless, since
    // only differences between sums are used.
    const auto sum = monitor.readTicks();
    ASSERT_TRUE(sum);
    EXPECT_EQ(sum->user, 0u);
    EXPECT_EQ(sum->idle, 20u);
}

TEST_F(CPUFixture, IdleAheadOfTheTotalGivesZeroNotNegative) {
    ticks->set(100, 100, 100, 100);
    monitor.sample();
    // The idle counter moves by more than the total (another counter fell back).
    ticks->next = std::vector<ProcessorTicks>{{90, 100, 130, 100}};
    // Idle gains 30 while user loses 10, so the sum moves by 20 and a plain (20 - 30) / 20 would
    // give -50 %. The user difference is negative as well, so its share is only required to stay
    // within 0 to 100.
    monitor.sample();
    EXPECT_EQ(monitor.load().currentUsage, 0);
    EXPECT_GE(monitor.load().userUsage, 0);
    EXPECT_LE(monitor.load().userUsage, 100);
}

TEST_F(CPUFixture, AFailedReadingChangesNothing) {
    ticks->set(0, 0, 0, 0);
    monitor.sample();
    ticks->advance(50, 0, 50, 0);
    monitor.sample();
    const auto baseline = monitor.previousTicks();
    // An empty optional makes the fake report a failed read, unlike an empty list, which is a
    // successful read of no processors.
    ticks->next.reset();
    monitor.sample();
    EXPECT_EQ(monitor.previousTicks(), baseline);
    EXPECT_DOUBLE_EQ(monitor.load().currentUsage, 50);
    EXPECT_EQ(monitor.history().size(), 1);
    // The next good reading is compared with the older baseline.
    ticks->set(50 + 100, 0, 50, 0);
    // Against the kept baseline of 50 user and 50 idle, user gained 100 ticks and idle none, which
    // makes 100 %.
    monitor.sample();
    EXPECT_DOUBLE_EQ(monitor.load().currentUsage, 100);
}

TEST_F(CPUFixture, HistoryKeeps60PointsWithIncreasingIds) {
    ticks->set(0, 0, 0, 0);
    monitor.sample();
    // The 61 samples after the baseline make points 0 to 60. Keeping 60 drops point 0, so the ids
    // run from 1 to 60: an id belongs to its point and is not its position in the list.
    for (int i = 0; i < 61; ++i) {
        ticks->advance(1, 0, 1, 0);
        monitor.sample();
    }
    ASSERT_EQ(monitor.history().size(), 60);
    EXPECT_EQ(monitor.history().first().id, 1);
    EXPECT_EQ(monitor.history().last().id, 60);
    ticks->advance(1, 0, 1, 0);
    monitor.sample();
    EXPECT_EQ(monitor.history().first().id, 2);
    EXPECT_EQ(monitor.history().last().id, 61);
}

TEST_F(CPUFixture, ProcessSharesFromTheSecondWalkOn) {
    SignalCounter changed(&monitor, &CPUMonitor::processesChanged);
    // With no earlier walk to compare with, there are no rows and no signal.
    monitor.applySnapshot(snapshotAt(100, {{1, 0}, {2, 5'000'000'000}, {3, 1'000}}));
    EXPECT_TRUE(monitor.processes().isEmpty());
    EXPECT_EQ(changed.count(), 0);

    // 1.5 s of CPU over 1 s is 150 % (not clamped); a time below its baseline (a reused id)
    // is 0 %; a process new in this walk waits for the next; one that exited is gone.
    monitor.applySnapshot(snapshotAt(101, {{1, 1'500'000'000}, {2, 1'000}, {4, 7}}));
    ASSERT_EQ(monitor.processes().size(), 2);
    ASSERT_TRUE(row(monitor, 1));
    EXPECT_DOUBLE_EQ(row(monitor, 1)->cpuPercent, 150);
    EXPECT_EQ(row(monitor, 1)->memoryBytes, 1000u);
    EXPECT_EQ(row(monitor, 1)->name, QStringLiteral("p1"));
    EXPECT_EQ(row(monitor, 1)->id, 1);
    ASSERT_TRUE(row(monitor, 2));
    EXPECT_EQ(row(monitor, 2)->cpuPercent, 0);
    EXPECT_FALSE(row(monitor, 3));
    EXPECT_FALSE(row(monitor, 4));

    // Walks less than 0.1 s apart only move the baselines.
    monitor.applySnapshot(snapshotAt(101.05, {{1, 9'000'000'000}, {4, 7}}));
    // This walk comes 0.05 s after the one at 101, so the two rows from that walk stay as they
    // were.
    EXPECT_EQ(monitor.processes().size(), 2);
    // One second after the skipped walk, process 4 has gained 500,000,000 - 7 ns. That is a hair
    // under 50 %, hence the tolerance in the check.
    monitor.applySnapshot(snapshotAt(102.05, {{1, 9'000'000'000}, {4, 500'000'000}}));
    ASSERT_TRUE(row(monitor, 4));
    EXPECT_NEAR(row(monitor, 4)->cpuPercent, 50, 1e-6);
    // The skipped walk had already moved this baseline to 9 s. Without that, the 7.5 s gained
    // since 101 would show up here as a huge share.
    EXPECT_EQ(row(monitor, 1)->cpuPercent, 0);

    // A wall clock set back only moves the baselines as well.
    monitor.applySnapshot(snapshotAt(50, {{1, 0}}));
    // The walk at 50 lists process 1 alone, yet the rows for 1 and 4 from the walk before are both
    // still there.
    EXPECT_EQ(monitor.processes().size(), 2);
}

TEST_F(CPUFixture, AWalkSkipsUnreadableProcessesAndNamesTheNameless) {
    // Readable and named, but process 0 is still left out of the snapshot.
    procs->set(0, 5, 5, QStringLiteral("swapper"));
    procs->set(10, 1000, 2048, QStringLiteral("bash"));
    procs->set(11, 2000, 0, std::nullopt);
    // An empty name counts as a missing one and gets the "PID 12" form too.
    procs->set(12, 0, 0, QString());
    procs->table[13] = std::nullopt;  // listed, then gone
    const auto fixed = std::chrono::system_clock::time_point(std::chrono::seconds(42));
    const ProcessSnapshot s = CPUMonitor::collectProcessSnapshot(*procs, [&] { return fixed; });
    // Of the five listed processes, 10, 11 and 12 remain: 0 is skipped and 13 could not be read.
    EXPECT_EQ(s.cpuTime.size(), 3u);
    EXPECT_FALSE(s.cpuTime.count(0));
    EXPECT_FALSE(s.cpuTime.count(13));
    EXPECT_EQ(s.memory.at(10), 2048u);
    EXPECT_EQ(s.names.at(10), QStringLiteral("bash"));
    EXPECT_EQ(s.names.at(11), QStringLiteral("PID 11"));
    EXPECT_EQ(s.names.at(12), QStringLiteral("PID 12"));
    EXPECT_EQ(s.time, fixed);

    // Shown rows also count their swapped-out memory; others and absent ones are not asked.
    procs->swapped = {{10, 1000}, {11, 5}};
    const ProcessSnapshot shown =
        CPUMonitor::collectProcessSnapshot(*procs, [&] { return fixed; }, {10, 13, 77});
    // Process 11 has 5 swapped bytes but is not among the shown ids, so its memory stays 0. Asking
    // for 13 and 77 must not create entries for processes that the walk did not read.
    EXPECT_EQ(shown.memory.at(10), 2048u + 1000u);
    EXPECT_EQ(shown.memory.at(11), 0u);
    EXPECT_FALSE(shown.memory.count(13));
    EXPECT_FALSE(shown.memory.count(77));
}

TEST(CPUMonitorLoops, ProcessListFillsWhileRunningAndClearsOnStop) {
    auto ticks = std::make_shared<FakeTicks>();
    auto procs = std::make_shared<FakeProcesses>();
    procs->set(10, 0, 4096, QStringLiteral("busy"));
    CPUMonitor monitor(ticks, procs, CPUMonitor::Options{1000ms, 120ms, {}});
    SignalCounter task(&monitor, &CPUMonitor::processTaskChanged);

    monitor.startProcessMonitoring();
    PeriodicLoop* loop = monitor.processTask();
    ASSERT_TRUE(loop);
    // The same loop pointer and a signal count still at 1 show that a second start neither
    // replaces nor restarts the loop.
    monitor.startProcessMonitoring();  // already running: nothing new
    EXPECT_EQ(monitor.processTask(), loop);
    EXPECT_EQ(task.count(), 1);

    // Rows need two walks. The fake's CPU time never changes, so this also shows that a process
    // using no CPU still gets a row.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !monitor.processes().isEmpty(); }));
    EXPECT_GE(procs->walks.load(), 2);  // the first walk only set the baselines
    EXPECT_EQ(monitor.processes().first().name, QStringLiteral("busy"));

    monitor.stopProcessMonitoring();
    EXPECT_FALSE(monitor.processTask());
    EXPECT_TRUE(monitor.processes().isEmpty());
    const int walks = procs->walks.load();
    TestSupport::spin(200ms);
    // Stopping does not wait for a walk in progress, so one more may be counted. Its late result
    // must not refill the cleared list, which the next check covers.
    EXPECT_LE(procs->walks.load(), walks + 1);  // at most the walk already under way
    EXPECT_TRUE(monitor.processes().isEmpty());
}

TEST_F(CPUFixture, OneSampleAnnouncesItsLoadOnceAndAnUnchangedLoadNotAtAll) {
    SignalCounter load(&monitor, &CPUMonitor::loadChanged);
    SignalCounter history(&monitor, &CPUMonitor::historyChanged);
    ticks->set(0, 0, 0, 0);
    monitor.sample();
    ticks->advance(20, 10, 70, 0);  // all three figures change
    monitor.sample();
    // Total, user and system change in the same sample, yet listeners hear of it once. The
    // baseline sample announced nothing.
    EXPECT_EQ(load.count(), 1);
    ticks->advance(20, 10, 70, 0);  // the same shares again
    monitor.sample();
    EXPECT_EQ(load.count(), 1);
    // History differs from the load here: each sample after the baseline adds a point, even when
    // the shares are unchanged.
    EXPECT_EQ(history.count(), 2);
}
