/*
 * Feeds a DiskMonitor made-up readings and a hand-set clock, then checks the capacity figures,
 * transfer rates, history and change signals that come out. A test places a reading in one of the
 * two fakes, sets the time where rates matter, and calls refreshCapacity, sampleIO or sample
 * itself. The reading and the time must be in place before that call. Rates compare a sample with
 * the one before it, so the first sample in a test yields none.
 */
#include "monitors/DiskMonitor.h"

#include "monitors/FakeLoadReaders.h"
#include "platform/linux/StatvfsVolumeCapacityReader.h"

#include <sys/statvfs.h>

#include <gtest/gtest.h>

namespace {
constexpr uint64_t GiB = 1024ull * 1024 * 1024;

// The monitor is declared last because members are built in order: it takes both fakes, and its
// clock callback reads now through this, so a later at() changes the time it sees.
struct DiskFixture : ::testing::Test {
    std::shared_ptr<FakeCapacity> capacity = std::make_shared<FakeCapacity>();
    std::shared_ptr<FakeStorage> storage = std::make_shared<FakeStorage>();
    std::chrono::system_clock::time_point now{std::chrono::seconds(1000)};
    DiskMonitor monitor{capacity, storage,
                        DiskMonitor::Options{std::chrono::seconds(1), [this] { return now; }}};
    // Takes absolute seconds since the epoch, not a step, so a test can also move the clock
    // backwards.
    void at(double seconds) {
        now = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::duration<double>(seconds)));
    }
};
}  // namespace

TEST_F(DiskFixture, CapacityOfTheStartupVolume) {
    capacity->next = VolumeCapacity{500 * GiB, 125 * GiB};
    monitor.refreshCapacity();
    // 500 - 125 leaves 375 GiB used, and 375 / 500 is 75 %.
    EXPECT_DOUBLE_EQ(monitor.figures().capacity.usagePercent, 75);
    EXPECT_DOUBLE_EQ(monitor.figures().capacity.usedGB, 375);
    EXPECT_DOUBLE_EQ(monitor.figures().capacity.freeGB, 125);
    EXPECT_DOUBLE_EQ(monitor.figures().capacity.totalGB, 500);

    capacity->next = VolumeCapacity{100 * GiB, 150 * GiB};  // free beyond total
    monitor.refreshCapacity();
    // 100 - 150 would wrap in unsigned arithmetic; used and percentage stop at 0, while the free
    // figure passes through unchanged.
    EXPECT_EQ(monitor.figures().capacity.usagePercent, 0);
    EXPECT_EQ(monitor.figures().capacity.usedGB, 0);
    EXPECT_DOUBLE_EQ(monitor.figures().capacity.freeGB, 150);

    // Unreadable, or a total of 0: the figures stay.
    capacity->next.reset();
    monitor.refreshCapacity();
    capacity->next = VolumeCapacity{0, 0};
    monitor.refreshCapacity();
    EXPECT_DOUBLE_EQ(monitor.figures().capacity.totalGB, 100);
}

// df's figures: the file system's size as the total, root's reserve neither used nor free, and
// the share of what users may fill, rounded up.
TEST_F(DiskFixture, CapacityAsDfShowsIt) {
    // Block counts are in units of 4096 bytes, so 64 << 20 blocks make 256 GiB. In the first row
    // used is bfree taken from blocks, 5 << 20 blocks or 20 GiB, and the share is 20 / (20 + 76) =
    // 20.8 %, shown as 21.
    const struct {
        unsigned long blocks, bfree, bavail;
        double totalGB, usedGB, freeGB, percent;
    } cases[] = {
        // 256 GiB in 4 KiB blocks, 20 GiB used, 76 GiB free for users, 160 GiB reserved.
        {64 << 20, 59 << 20, 19 << 20, 256, 20, 76, 21},
        {64 << 20, 16 << 20, 0, 256, 192, 0, 100},       // only the reserve is left
        {64 << 20, 64 << 20, 64 << 20, 256, 0, 256, 0},  // empty, no reserve
        {64 << 20, (64 << 20) - 1, 60 << 20, 256, 1.0 / 262144, 240, 1},  // a block rounds up
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.percent);
        struct statvfs st {};
        st.f_blocks = c.blocks;
        st.f_bfree = c.bfree;
        st.f_bavail = c.bavail;
        st.f_frsize = 4096;
        capacity->next = StatvfsVolumeCapacityReader::dfCapacity(st);
        monitor.refreshCapacity();
        const DiskCapacity& d = monitor.figures().capacity;
        EXPECT_DOUBLE_EQ(d.totalGB, c.totalGB);
        EXPECT_DOUBLE_EQ(d.usedGB, c.usedGB);
        EXPECT_DOUBLE_EQ(d.freeGB, c.freeGB);
        EXPECT_EQ(d.usagePercent, c.percent);
    }
}

TEST_F(DiskFixture, CountersSumOverDevicesThatReportThem) {
    storage->next = std::vector<BlockStorageCounters>{{1000, 10}, {3000, std::nullopt}, {}};
    const auto c = monitor.readIOCounters();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->read, 4000u);
    // Only the first device has a write counter; the missing ones are skipped and do not void the
    // sum.
    EXPECT_EQ(c->write, 10u);
    storage->next = std::vector<BlockStorageCounters>{{}, {}};
    EXPECT_FALSE(monitor.readIOCounters());  // no device reports a counter
    storage->next.reset();
    EXPECT_FALSE(monitor.readIOCounters());
}

TEST_F(DiskFixture, RatesOverTheWallClockInterval) {
    SignalCounter history(&monitor, &DiskMonitor::historyChanged);
    at(1000);
    storage->set(10000, 50000);
    monitor.sampleIO();  // baseline only
    EXPECT_TRUE(monitor.previousCounters());
    EXPECT_TRUE(monitor.history().isEmpty());

    at(1002);
    storage->set(12048, 40000);  // the write counter fell
    monitor.sampleIO();
    // (12048 - 10000) bytes over 2 seconds.
    EXPECT_DOUBLE_EQ(monitor.figures().readBytesPerSec, 1024);
    EXPECT_EQ(monitor.figures().writeBytesPerSec, 0);
    ASSERT_EQ(monitor.history().size(), 1);
    EXPECT_EQ(monitor.history().first().id, 0);

    at(1003);
    storage->set(12048, 41000);  // measured from the lower value
    monitor.sampleIO();
    EXPECT_DOUBLE_EQ(monitor.figures().writeBytesPerSec, 1000);
    EXPECT_EQ(monitor.figures().readBytesPerSec, 0);

    // A wall clock set back: no rates, no point, but the baselines move.
    at(900);
    storage->set(99999, 99999);
    monitor.sampleIO();
    EXPECT_EQ(monitor.history().size(), 2);
    EXPECT_EQ(monitor.previousCounters()->read, 99999u);
    at(901);
    storage->set(100999, 99999);
    monitor.sampleIO();
    // 1000 bytes over the one second since 900, which shows that both the counters and the time
    // were taken over from the set-back sample.
    EXPECT_DOUBLE_EQ(monitor.figures().readBytesPerSec, 1000);
    // The samples at 1002, 1003 and 901 each added a point; the first one and the set-back one did
    // not signal.
    EXPECT_EQ(history.count(), 3);

    // A failed reading keeps the baselines.
    storage->next.reset();
    at(905);
    monitor.sampleIO();
    // The time stays at 901, not 905, in step with the counters kept from then.
    EXPECT_EQ(monitor.previousSampleTime(),
              std::optional(std::chrono::system_clock::time_point(std::chrono::seconds(901))));
}

TEST_F(DiskFixture, HistoryKeeps60Pairs) {
    for (int i = 0; i <= 61; ++i) {
        at(1000 + i);
        storage->set(static_cast<uint64_t>(i) * 100, 0);
        monitor.sampleIO();
    }
    // 62 samples give 61 points, ids 0 to 60, as the first is only a baseline; the oldest, id 0,
    // has been dropped.
    ASSERT_EQ(monitor.history().size(), 60);
    EXPECT_EQ(monitor.history().first().id, 1);
    EXPECT_EQ(monitor.history().last().id, 60);
    EXPECT_DOUBLE_EQ(monitor.history().last().readBytesPerSec, 100);
}

TEST_F(DiskFixture, OneTickAnnouncesCapacityAndRatesTogether) {
    SignalCounter figures(&monitor, &DiskMonitor::figuresChanged);
    capacity->next = VolumeCapacity{500 * GiB, 125 * GiB};
    at(1000);
    storage->set(0, 0);
    monitor.sample();
    EXPECT_EQ(figures.count(), 1);
    capacity->next = VolumeCapacity{500 * GiB, 100 * GiB};
    at(1001);
    storage->set(4096, 1024);
    monitor.sample();  // both parts change: still one announcement
    EXPECT_EQ(figures.count(), 2);
    EXPECT_DOUBLE_EQ(monitor.figures().capacity.freeGB, 100);
    EXPECT_DOUBLE_EQ(monitor.figures().readBytesPerSec, 4096);
    at(1002);
    storage->set(8192, 2048);
    monitor.sample();  // the same rates and capacity
    // Again 4096 and 1024 bytes in one second, so the figures equal the last ones and are not
    // announced, yet the history still gains its point.
    EXPECT_EQ(figures.count(), 2);
    EXPECT_EQ(monitor.history().size(), 2);
}
