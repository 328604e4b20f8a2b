#include "NetworkFakes.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using Key = NetworkMonitor::FlowKey;
using Counters = NetworkMonitor::FlowCounters;
using Reading = NetworkMonitor::FlowReading;

// A reading whose lines name no socket: counted per process and address.
Reading pairs(Counters counters) { return Reading{std::move(counters), {}}; }

struct Batch {
    QList<FlowDelta> deltas;
    QDateTime at;
};

struct Fixture {
    std::shared_ptr<FakeFlowTool> tool = std::make_shared<FakeFlowTool>();
    std::shared_ptr<FakeResolver> resolver = std::make_shared<FakeResolver>();
    NetworkMonitor monitor{NetworkPlatform{nullptr, tool, resolver}};
    QList<Batch> batches;

    Fixture() {
        monitor.setOnFlowDeltas([this](const QList<FlowDelta>& d, const QDateTime& at) {
            batches.append({d, at});
        });
    }
    // Deltas of the last batch by (app, ip).
    QHash<QString, FlowDelta> last() const {
        QHash<QString, FlowDelta> out;
        for (const FlowDelta& d : batches.last().deltas) out.insert(d.app + '|' + d.ip, d);
        return out;
    }
};

}  // namespace

TEST(FlowSampler, DeltasPerApplicationAndAddress) {
    Fixture f;
    const QDateTime t1 = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    f.monitor.processFlows(pairs({{{"curl.10", "1.1.1.1"}, {100, 10}},
                            {{"curl.11", "1.1.1.1"}, {50, 5}},
                            {{"curl.10", "2.2.2.2"}, {70, 70}},
                            {{"ssh.12", "3.3.3.3"}, {9, 9}}}),
                           t1);
    EXPECT_TRUE(f.batches.isEmpty());  // the first run only primes

    f.monitor.processFlows(
        pairs({{{"curl.10", "1.1.1.1"}, {300, 20}},   // +200, +10
         {{"curl.11", "1.1.1.1"}, {150, 5}},    // +100, 0
         {{"curl.10", "2.2.2.2"}, {60, 90}},    // fell: 0, +20
         {{"ssh.12", "3.3.3.3"}, {9, 9}},       // unchanged: no delta
         {{"new.13", "4.4.4.4"}, {500, 400}}}),  // new since the baseline: all of it
        t1.addSecs(10));
    ASSERT_EQ(f.batches.size(), 1);
    EXPECT_EQ(f.batches[0].at, t1.addSecs(10));
    const auto deltas = f.last();
    ASSERT_EQ(deltas.size(), 3);
    EXPECT_EQ(deltas["curl|1.1.1.1"], (FlowDelta{"curl", "1.1.1.1", "1.1.1.1", 300, 10}));
    EXPECT_EQ(deltas["curl|2.2.2.2"], (FlowDelta{"curl", "2.2.2.2", "2.2.2.2", 0, 20}));
    EXPECT_EQ(deltas["new|4.4.4.4"], (FlowDelta{"new", "4.4.4.4", "4.4.4.4", 500, 400}));

    f.monitor.processFlows(pairs({{{"new.13", "4.4.4.4"}, {800, 400}}}), t1.addSecs(20));
    EXPECT_EQ(f.last()["new|4.4.4.4"].inBytes, 300u);

    // A restart primes afresh: what a pair moved before it is not this session's.
    f.monitor.stopPerApp();
    f.monitor.processFlows(pairs({{{"new.13", "4.4.4.4"}, {900, 400}}, {{"late.14", "5.5.5.5"}, {70, 7}}}),
                           t1.addSecs(30));
    EXPECT_EQ(f.batches.size(), 2);
}

// Sockets named by the tool count by their own growth: one that changes hands is not new,
// and a connection that closes takes nothing from the next one to the same address.
TEST(FlowSampler, EachSocketCountsItsOwnGrowthForItsCurrentHolder) {
    Fixture f;
    const QDateTime t = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    using Socket = NetworkMonitor::SocketCount;
    f.monitor.processFlows(Reading{{{{"ssh.9", "3.3.3.3"}, {10, 10}}},
                                   {{1, Socket{{"app.10", "1.1.1.1"}, {100, 10}}},
                                    {2, Socket{{"app.10", "2.2.2.2"}, {50, 0}}}}},
                           t);
    EXPECT_TRUE(f.batches.isEmpty());

    f.monitor.processFlows(
        Reading{{{{"ssh.9", "3.3.3.3"}, {15, 10}}},              // a pair as before: +5
                {{1, Socket{{"app.11", "1.1.1.1"}, {300, 10}}},  // its first holder exited: +200
                 {3, Socket{{"app.10", "2.2.2.2"}, {20, 0}}},    // 2 closed, 3 opened: all 20
                 {4, Socket{{"other.12", "1.1.1.1"}, {5, 5}}}}},
        t.addSecs(10));
    ASSERT_EQ(f.batches.size(), 1);
    auto deltas = f.last();
    ASSERT_EQ(deltas.size(), 4);
    EXPECT_EQ(deltas["app|1.1.1.1"], (FlowDelta{"app", "1.1.1.1", "1.1.1.1", 200, 0}));
    EXPECT_EQ(deltas["app|2.2.2.2"], (FlowDelta{"app", "2.2.2.2", "2.2.2.2", 20, 0}));
    EXPECT_EQ(deltas["other|1.1.1.1"], (FlowDelta{"other", "1.1.1.1", "1.1.1.1", 5, 5}));
    EXPECT_EQ(deltas["ssh|3.3.3.3"], (FlowDelta{"ssh", "3.3.3.3", "3.3.3.3", 5, 0}));

    // A holder of another name counts what moved since; a socket that fell counts nothing.
    f.monitor.processFlows(Reading{{},
                                   {{1, Socket{{"tool.13", "1.1.1.1"}, {400, 10}}},
                                    {3, Socket{{"app.10", "2.2.2.2"}, {20, 0}}},
                                    {4, Socket{{"other.12", "1.1.1.1"}, {1, 9}}}}},
                           t.addSecs(20));
    ASSERT_EQ(f.batches.size(), 2);
    deltas = f.last();
    ASSERT_EQ(deltas.size(), 2);
    EXPECT_EQ(deltas["tool|1.1.1.1"], (FlowDelta{"tool", "1.1.1.1", "1.1.1.1", 100, 0}));
    EXPECT_EQ(deltas["other|1.1.1.1"], (FlowDelta{"other", "1.1.1.1", "1.1.1.1", 0, 4}));

}

TEST(FlowSampler, FailedRunsKeepTheBaselineAndUnchangedRunsCallNobody) {
    Fixture f;
    const QByteArray whole = flowOutput("a.1", {{"9.9.9.9", 25, 10}, {"8.8.8.8", 100, 0}});
    f.tool->push(flowOutput("a.1", {{"9.9.9.9", 10, 10}, {"8.8.8.8", 90, 0}}));
    f.tool->push(flowOutput("a.1", {{"9.9.9.9", 10, 10}, {"8.8.8.8", 90, 0}}));  // unchanged
    f.tool->pushFailure();  // could not start, or did not exit normally
    // Cut short: the first pair's sent count cut to one digit, the second pair missing.
    f.tool->push(whole.left(whole.indexOf(",10,\n") + 2));
    f.tool->push(
        flowOutput("a.1", {{"9.9.9.9", 1, 10}}).replace(NetworkMonitor::completionLine, ""));
    f.tool->push(whole);  // repeats from here on: no deltas
    f.monitor.setPerAppInterval(0.005);
    f.monitor.startPerApp();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return f.tool->runs() >= 8; }));
    f.monitor.stopPerApp();
    ASSERT_EQ(f.batches.size(), 1);
    const auto deltas = f.last();
    EXPECT_EQ(deltas.size(), 2);
    EXPECT_EQ(deltas["a|9.9.9.9"], (FlowDelta{"a", "9.9.9.9", "9.9.9.9", 15, 0}));
    EXPECT_EQ(deltas["a|8.8.8.8"], (FlowDelta{"a", "8.8.8.8", "8.8.8.8", 10, 0}));
}

TEST(FlowSampler, AnEmptyReadingPrimesSoAPairSeenAfterItCountsWhole) {
    Fixture f;
    const QDateTime t = QDateTime::currentDateTimeUtc();
    f.monitor.processFlows(pairs({}), t);  // a start with no connection open
    f.monitor.processFlows(pairs({{{"curl.9", "7.7.7.7"}, {5000, 40}}}), t.addSecs(10));
    ASSERT_EQ(f.batches.size(), 1);
    EXPECT_EQ(f.last()["curl|7.7.7.7"], (FlowDelta{"curl", "7.7.7.7", "7.7.7.7", 5000, 40}));

    // All connections closed, then a new one: it moved all of its bytes since the last reading.
    f.monitor.processFlows(pairs({}), t.addSecs(20));
    f.monitor.processFlows(pairs({{{"curl.9", "7.7.7.7"}, {300, 3}}}), t.addSecs(30));
    ASSERT_EQ(f.batches.size(), 2);
    EXPECT_EQ(f.last()["curl|7.7.7.7"].inBytes, 300u);

    // A restart primes afresh, also after an empty reading.
    f.monitor.stopPerApp();
    f.monitor.processFlows(pairs({{{"curl.9", "7.7.7.7"}, {900, 3}}}), t.addSecs(40));
    EXPECT_EQ(f.batches.size(), 2);
}

TEST(FlowSampler, OneLookupPerAddressAndNamesReachLaterDeltas) {
    Fixture f;
    f.resolver->names.insert("1.1.1.1", "one.one.one.one");
    f.resolver->setHold(true);
    const QDateTime t = QDateTime::currentDateTimeUtc();
    f.monitor.processFlows(pairs({{{"a.1", "1.1.1.1"}, {1, 0}}, {{"a.1", "8.8.4.4"}, {1, 0}}}), t);
    f.monitor.processFlows(pairs({{{"a.1", "1.1.1.1"}, {2, 0}}, {{"a.1", "8.8.4.4"}, {2, 0}}}), t);
    f.monitor.processFlows(pairs({{{"a.1", "1.1.1.1"}, {3, 0}}, {{"a.1", "8.8.4.4"}, {3, 0}}}), t);
    EXPECT_EQ(f.last()["a|1.1.1.1"].host, "1.1.1.1");  // not named yet
    EXPECT_TRUE(f.monitor.dnsInFlight().contains("1.1.1.1"));
    f.resolver->setHold(false);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return f.monitor.dnsInFlight().isEmpty(); }));
    EXPECT_EQ(f.resolver->calls("1.1.1.1"), 1);
    EXPECT_EQ(f.monitor.dnsCache().value("8.8.4.4"), "8.8.4.4");  // no name: cached as itself

    f.monitor.stopPerApp();  // the caches survive a stop
    f.monitor.processFlows(pairs({{{"a.1", "1.1.1.1"}, {4, 0}}, {{"a.1", "8.8.4.4"}, {4, 0}}}), t);
    f.monitor.processFlows(pairs({{{"a.1", "1.1.1.1"}, {5, 0}}, {{"a.1", "8.8.4.4"}, {5, 0}}}), t);
    EXPECT_EQ(f.last()["a|1.1.1.1"].host, "one.one.one.one");
    EXPECT_EQ(f.last()["a|8.8.4.4"].host, "8.8.4.4");
    TestSupport::spin(std::chrono::milliseconds(50));
    EXPECT_EQ(f.resolver->calls("1.1.1.1"), 1);
    EXPECT_EQ(f.resolver->calls("8.8.4.4"), 1);
}

TEST(FlowSampler, LoopRunsTheToolAndHandsOverDeltas) {
    Fixture f;
    f.tool->push(flowOutput("curl.77", {{"5.5.5.5", 1000, 10}}));
    f.tool->push(flowOutput("curl.77", {{"5.5.5.5", 4000, 30}}));
    f.monitor.setPerAppInterval(0.02);
    f.monitor.startPerApp();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !f.batches.isEmpty(); }));
    EXPECT_EQ(f.batches[0].deltas, (QList<FlowDelta>{{"curl", "5.5.5.5", "5.5.5.5", 3000, 20}}));
    EXPECT_LE(qAbs(f.batches[0].at.secsTo(QDateTime::currentDateTimeUtc())), 2);
    f.monitor.stopPerApp();
    const int runs = f.tool->runs();
    TestSupport::spin(std::chrono::milliseconds(100));
    EXPECT_LE(f.tool->runs(), runs + 1);
    EXPECT_EQ(f.monitor.perAppTask(), nullptr);
}

TEST(FlowSampler, RunUnderWayAtStopIsDiscarded) {
    Fixture f;
    f.monitor.setPerAppInterval(0.02);
    f.tool->push(flowOutput("curl.5", {{"6.6.6.6", 100, 0}}));
    f.tool->push(flowOutput("curl.5", {{"6.6.6.6", 900, 0}}));
    f.tool->push(flowOutput("curl.5", {{"6.6.6.6", 1000, 0}}));
    f.tool->setHold(true);
    f.monitor.startPerApp();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return f.tool->started() == 1; }));
    f.monitor.stopPerApp();  // the run (100) is under way
    f.tool->setHold(false);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return f.tool->runs() == 1; }));
    TestSupport::spin(std::chrono::milliseconds(50));

    // Had the stale run become the baseline, the first run after the restart (900) would at
    // once report 800 bytes of a gap nobody recorded.
    f.monitor.startPerApp();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !f.batches.isEmpty(); }));
    EXPECT_GE(f.tool->runs(), 3);
    EXPECT_EQ(f.batches[0].deltas.first().inBytes, 100u);
    f.monitor.stopPerApp();
}
