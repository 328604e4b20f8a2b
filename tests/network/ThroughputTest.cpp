/*
 * Checks how interface counters become rates, session totals and history points. Most tests queue
 * readings and call sampleThroughput() by hand, one reading per call, so no timer is involved. The
 * first good reading only sets the baseline, and later ones are measured against the reading
 * before them. The last two tests start and stop the real loop.
 */
#include "NetworkFakes.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// The tool and the resolver are null because these tests never start the per-app loop. The reader
// comes first since the monitor is built from it.
struct Fixture {
    std::shared_ptr<FakeInterfaceReader> reader = std::make_shared<FakeInterfaceReader>();
    NetworkMonitor monitor{NetworkPlatform{reader, nullptr, nullptr}};
};

}  // namespace

TEST(NetworkThroughput, SumSkipsLoopbackNamesAndSaturates) {
    // Names are skipped by their "lo" prefix, so "loopy" is left out while "xlo" counts. Received:
    // 4000000000 + 4000000000 + 3 + 1 = 8000000004; sent: 10 + 20 + 4 + 1 = 35.
    const QList<InterfaceCounter> list{
        {"lo", 1000, 1000},         {"lo0", 5, 5},  {"loopy", 7, 7}, {"eth0", 4000000000u, 10},
        {"wlan0", 4000000000u, 20}, {"tun0", 3, 4}, {"xlo", 1, 1}};
    const ByteCounts sum = NetworkMonitor::sumInterfaceBytes(list);
    EXPECT_EQ(sum.inBytes, 8000000004ull);  // 32-bit counters add up in 64 bits
    EXPECT_EQ(sum.outBytes, 35u);
    EXPECT_EQ(NetworkMonitor::sumInterfaceBytes({{"lo", 9, 9}}), (ByteCounts{0, 0}));
}

TEST(NetworkThroughput, FirstTickPrimesThenDeltasAccumulate) {
    Fixture f;
    f.reader->push(1000, 500);
    f.reader->push(1600, 700);
    f.reader->push(1600, 900);
    f.reader->push(1600, 900);
    auto figures = countSignal(&f.monitor, &NetworkMonitor::throughputChanged);

    f.monitor.sampleThroughput();
    EXPECT_EQ(f.monitor.throughput().downloadRate, 0);
    EXPECT_TRUE(f.monitor.history().isEmpty());
    EXPECT_EQ(figures.count(), 0);

    f.monitor.sampleThroughput();
    // 1600 - 1000 = 600 received and 700 - 500 = 200 sent since the baseline.
    EXPECT_EQ(f.monitor.throughput().downloadRate, 600);
    EXPECT_EQ(f.monitor.throughput().uploadRate, 200);
    ASSERT_EQ(f.monitor.history().size(), 1);
    EXPECT_EQ(f.monitor.history()[0].id, 0);

    f.monitor.sampleThroughput();  // no download: the rate falls to 0
    EXPECT_EQ(f.monitor.throughput().downloadRate, 0);
    EXPECT_EQ(f.monitor.throughput().uploadRate, 200);
    EXPECT_EQ(f.monitor.throughput().sessionDownload, 600u);
    EXPECT_EQ(f.monitor.throughput().sessionUpload, 400u);
    EXPECT_EQ(figures.count(), 2);

    // The upload rate falls from 200 to 0, which is still a change and so is announced.
    f.monitor.sampleThroughput();  // no traffic: both rates 0
    EXPECT_EQ(figures.count(), 3);
    f.reader->push(1600, 900);
    f.monitor.sampleThroughput();  // no traffic again: a history point, no announcement
    EXPECT_EQ(figures.count(), 3);
    EXPECT_EQ(f.monitor.history().size(), 4);
    EXPECT_EQ(f.monitor.history()[1].id, 1);
}

TEST(NetworkThroughput, DropInOneDirectionCountsZeroAndRebases) {
    Fixture f;
    f.reader->push(5000, 100);
    // 10 is below the baseline of 5000, so the receive side counts 0 instead of a negative
    // difference, while the send side still gives 300 - 100 = 200. The baseline moves to 10, so
    // the next reading gives 110 - 10 = 100.
    f.reader->push(10, 300);  // a wrapped receive counter
    f.reader->push(110, 300);
    f.monitor.sampleThroughput();
    f.monitor.sampleThroughput();
    EXPECT_EQ(f.monitor.throughput().downloadRate, 0);
    EXPECT_EQ(f.monitor.throughput().uploadRate, 200);
    f.monitor.sampleThroughput();
    EXPECT_EQ(f.monitor.throughput().downloadRate, 100);
    EXPECT_EQ(f.monitor.throughput().sessionDownload, 100u);
}

TEST(NetworkThroughput, FailedReadingSkipsTheTickAndKeepsTheBaseline) {
    Fixture f;
    f.reader->push(1000, 1000);
    f.reader->pushFailure();
    f.reader->push(1300, 1100);
    f.monitor.sampleThroughput();
    f.monitor.sampleThroughput();  // failure: nothing changes, no point appended
    EXPECT_TRUE(f.monitor.history().isEmpty());
    f.monitor.sampleThroughput();  // measured from the last good reading, not from zero
    EXPECT_EQ(f.monitor.throughput().downloadRate, 300);
    EXPECT_EQ(f.monitor.throughput().uploadRate, 100);
    EXPECT_EQ(f.monitor.throughput().sessionDownload, 300u);
}

TEST(NetworkThroughput, HistoryKeepsTheLastSixtyPoints) {
    Fixture f;
    for (uint32_t i = 0; i < 63; ++i) f.reader->push(i * 10, i);
    // The first of the 61 samples sets the baseline, leaving 60 points with ids 0 to 59. One more
    // sample pushes out id 0; ids keep counting and are not reused.
    for (int i = 0; i < 61; ++i) f.monitor.sampleThroughput();
    ASSERT_EQ(f.monitor.history().size(), 60);
    EXPECT_EQ(f.monitor.history().front().id, 0);
    EXPECT_EQ(f.monitor.history().back().id, 59);
    f.monitor.sampleThroughput();
    EXPECT_EQ(f.monitor.history().size(), 60);
    EXPECT_EQ(f.monitor.history().front().id, 1);
    EXPECT_EQ(f.monitor.history().back().id, 60);
}

TEST(NetworkThroughput, StopForgetsOnlyTheBaseline) {
    Fixture f;
    f.reader->push(100, 100);
    f.reader->push(200, 150);
    f.reader->push(10000, 10000);  // traffic while stopped is never counted
    f.reader->push(10050, 10010);
    f.monitor.startThroughput();
    // One history point means the loop has used two readings, so the 10000 reading is still queued
    // when it stops.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return f.monitor.history().size() == 1; },
                                       std::chrono::seconds(3)));
    f.monitor.stopThroughput();
    EXPECT_EQ(f.monitor.throughputTask(), nullptr);
    EXPECT_EQ(f.monitor.throughput().downloadRate, 100);

    f.monitor.sampleThroughput();  // primes the new baseline; rates keep their values
    EXPECT_EQ(f.monitor.throughput().downloadRate, 100);
    EXPECT_EQ(f.monitor.history().size(), 1);
    f.monitor.sampleThroughput();
    EXPECT_EQ(f.monitor.throughput().downloadRate, 50);
    // 100 from before the stop plus 50 after it: the session total and the ids carry on, and the
    // jump from 200 to 10000 is left out.
    EXPECT_EQ(f.monitor.throughput().sessionDownload, 150u);
    EXPECT_EQ(f.monitor.history().back().id, 1);
}

TEST(NetworkThroughput, StartTwiceKeepsOneLoop) {
    Fixture f;
    auto task = countSignal(&f.monitor, &NetworkMonitor::throughputTaskChanged);
    f.monitor.startThroughput();
    PeriodicLoop* first = f.monitor.throughputTask();
    f.monitor.startThroughput();
    EXPECT_EQ(f.monitor.throughputTask(), first);
    EXPECT_EQ(task.count(), 1);
    f.monitor.stopThroughput();
    f.monitor.stopThroughput();
    // One signal for the first start and one for the first stop; the repeated calls announce
    // nothing.
    EXPECT_EQ(task.count(), 2);
}
