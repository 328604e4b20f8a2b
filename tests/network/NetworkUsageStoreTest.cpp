/*
 * Checks the asynchronous store in front of the usage database: writes and queries are queued, run
 * in the order they were asked for, and answer through a completion on the main thread. The tests
 * keep the event loop turning until a completion has set a flag or counter. Destroying a store
 * waits for its queued work, which two tests use to look at the file afterwards.
 */
#include "network/NetworkUsageStore.h"
#include "core/Paths.h"
#include "support/TestSupport.h"

#include "NetworkFakes.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

namespace {

// Gives the permission bits alone, or 0 when the path can't be read, so a missing folder can't
// pass for 0700.
unsigned fileMode(const QString& path) {
    struct stat st {};
    return ::stat(path.toUtf8().constData(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// A multiple of 60, so it is the very start of a minute.
const QDateTime fixedNow = QDateTime::fromSecsSinceEpoch(1'700'006'400, Qt::UTC);

// Hands the store a clock that stands still, so the bounds of a series don't depend on when the
// test runs.
std::unique_ptr<NetworkUsageStore> makeStore(const QString& path) {
    return std::make_unique<NetworkUsageStore>(path, [] { return fixedNow; });
}

}  // namespace

TEST(NetworkUsageStore, DefaultFileLivesInThePrivateDataFolder) {
    EXPECT_EQ(NetworkUsageStore::defaultPath(), Paths::dataDirectory() + "/network-usage.sqlite");
    {
        NetworkUsageStore store(NetworkUsageStore::defaultPath());
    }  // the release waits for the open
    EXPECT_TRUE(QFileInfo::exists(NetworkUsageStore::defaultPath()));
    EXPECT_EQ(fileMode(Paths::dataDirectory()), 0700);
}

TEST(NetworkUsageStore, RecordThenQueryOnTheMainThreadInOrder) {
    QTemporaryDir dir;
    auto store = makeStore(dir.path() + "/usage.sqlite");
    QObject receiver;
    // 30 seconds before a full minute lies in the previous minute, which is bucket 59 of the
    // series below.
    store->record({{"curl", "127.0.0.2", "127.0.0.2", 700, 7}}, fixedNow.addSecs(-30));
    store->record({}, fixedNow);  // schedules nothing

    QList<QString> order;
    QList<UsageBucket> buckets;
    QList<AppUsageTotal> totals;
    Qt::HANDLE mainThread = QThread::currentThreadId();
    bool onMain = true;
    // An hour in steps of 60 seconds gives 61 buckets, because both ends are included.
    store->loadBuckets(fixedNow.addSecs(-3600), 60, &receiver, [&](QList<UsageBucket> b) {
        onMain &= QThread::currentThreadId() == mainThread;
        buckets = b;
        order << "buckets";
    });
    store->loadTotals(fixedNow.addSecs(-3600), &receiver, [&](QList<AppUsageTotal> t) {
        onMain &= QThread::currentThreadId() == mainThread;
        totals = t;
        order << "totals";
    });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return order.size() == 2; }));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(order, (QList<QString>{"buckets", "totals"}));
    ASSERT_EQ(buckets.size(), 61);
    EXPECT_EQ(buckets[59].bytesIn, 700u);  // the minute before now
    ASSERT_EQ(totals.size(), 1);
    EXPECT_EQ(totals[0].name, "curl");
    EXPECT_EQ(totals[0].bytesOut, 7u);
}

TEST(NetworkUsageStore, CompletionIsDroppedWhenTheReceiverIsGone) {
    QTemporaryDir dir;
    auto store = makeStore(dir.path() + "/usage.sqlite");
    auto receiver = std::make_unique<QObject>();
    bool called = false, other = false;
    store->loadTotals(fixedNow, receiver.get(), [&](QList<AppUsageTotal>) { called = true; });
    // The receiver dies before the event loop has run, so the first completion can't have been
    // delivered yet. The second query, queued behind it, shows when the first has had its turn.
    receiver.reset();
    QObject alive;
    store->loadTotals(fixedNow, &alive, [&](QList<AppUsageTotal>) { other = true; });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return other; }));
    TestSupport::spin(std::chrono::milliseconds(20));
    EXPECT_FALSE(called);
}

TEST(NetworkUsageStore, ReleaseLetsQueuedWritesFinish) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/usage.sqlite";
    {
        auto store = makeStore(path);
        // All 50 writes go to the same row, so a lost one would show as a sum below 50.
        for (int i = 0; i < 50; ++i) store->record({{"a", "1.1.1.1", "1.1.1.1", 1, 0}}, fixedNow);
    }
    auto store = makeStore(path);
    QList<AppUsageTotal> totals;
    bool done = false;
    QObject receiver;
    store->loadTotals(fixedNow.addSecs(-60), &receiver,
                      [&](QList<AppUsageTotal> t) { totals = t, done = true; });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return done; }));
    ASSERT_EQ(totals.size(), 1);
    EXPECT_EQ(totals[0].bytesIn, 50u);
}

TEST(NetworkUsageStore, WithoutDatabaseCompletionsStillRunOnce) {
    QTemporaryDir dir;
    auto store = makeStore(unopenablePath(dir) + "/usage.sqlite");
    QObject receiver;
    int bucketCalls = 0, totalCalls = 0;
    QList<UsageBucket> buckets;
    store->record({{"a", "1.1.1.1", "1.1.1.1", 1, 0}}, fixedNow);
    store->loadBuckets(fixedNow.addSecs(-3600), 60, &receiver,
                       [&](QList<UsageBucket> b) { buckets = b, ++bucketCalls; });
    // An empty list adds 1 and any other 100, so a final count of 1 proves both a single call and
    // an empty result.
    store->loadTotals(fixedNow.addSecs(-3600), &receiver,
                      [&](QList<AppUsageTotal> t) { totalCalls += t.isEmpty() ? 1 : 100; });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return bucketCalls && totalCalls; }));
    TestSupport::spin(std::chrono::milliseconds(20));
    EXPECT_EQ(bucketCalls, 1);
    EXPECT_EQ(totalCalls, 1);
    EXPECT_EQ(buckets.size(), 61);
}
