/*
 * Runs the monitoring service on queued fake readings and a database in a temporary folder, and
 * checks which loops its flags start and which flow deltas get stored. The tests set flags first,
 * then call updateMonitoring(), and after that look at the monitor's loop pointers. Deltas come in
 * either directly through handleFlowDeltas() or from the per-app loop reading the fake tool.
 * Stored data is read back through the asynchronous usage store, so the tests keep the event loop
 * turning until the answer is there.
 */
#include "NetworkFakes.h"
#include "network/NetworkMonitoringService.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <sqlite3.h>

namespace {

// Member order matters: the reader and the tool must exist before the service is built from them,
// and the folder, declared first, is removed only after the service is gone.
struct Fixture {
    QTemporaryDir dir;
    std::shared_ptr<FakeInterfaceReader> reader = std::make_shared<FakeInterfaceReader>();
    std::shared_ptr<FakeFlowTool> tool = std::make_shared<FakeFlowTool>();
    NetworkMonitoringService service{
        NetworkPlatform{reader, tool, std::make_shared<FakeResolver>()},
        dir.path() + "/usage.sqlite"};
    NetworkMonitor& monitor = *service.monitor();

    // Turns the asynchronous query into a plain call for the last hour's totals. The receiver is
    // declared last and so dies first: an answer arriving after a timed-out wait is dropped
    // instead of writing into dead locals. A timeout fails the test and yields an empty list.
    QList<AppUsageTotal> totals() {
        QList<AppUsageTotal> out;
        bool done = false;
        QObject receiver;
        service.usageStore()->loadTotals(QDateTime::currentDateTimeUtc().addSecs(-3600), &receiver,
                                         [&](QList<AppUsageTotal> t) { out = t, done = true; });
        EXPECT_TRUE(TestSupport::waitUntil([&] { return done; }));
        return out;
    }
};

}  // namespace

TEST(NetworkMonitoringService, FlagsDecideBothLoopsAndTheInterval) {
    Fixture f;
    // The rows share one service, so each starts from the state the row before it left. A single
    // flag is enough for throughput, while the per-app loop needs page or recording. The interval
    // is 10 for recording without the page and 2 whenever the page is active.
    const struct {
        bool page, menu, server, recording;
        bool throughput, perApp;
        double interval;
    } rows[] = {
        {false, false, false, false, false, false, 2.0},
        {false, true, false, false, true, false, 2.0},
        {false, false, true, false, true, false, 2.0},
        {false, false, false, true, true, true, 10.0},
        {true, false, false, true, true, true, 2.0},
        {true, true, true, false, true, true, 2.0},
        {false, true, true, true, true, true, 10.0},
        {false, false, false, false, false, false, 10.0},  // the last interval stays
    };
    for (const auto& r : rows) {
        f.service.setPageActive(r.page);
        f.service.setMenuBarActive(r.menu);
        f.service.setServerActive(r.server);
        f.service.setRecordingActive(r.recording);
        f.service.updateMonitoring();
        EXPECT_EQ(f.monitor.throughputTask() != nullptr, r.throughput);
        EXPECT_EQ(f.monitor.perAppTask() != nullptr, r.perApp);
        EXPECT_EQ(f.monitor.perAppInterval(), r.interval);
    }
}

TEST(NetworkMonitoringService, RepeatedUpdateCreatesNothingNew) {
    Fixture f;
    f.service.setRecordingActive(true);
    f.service.updateMonitoring();
    // The counters are connected after the first update, so they see just what the repeated calls
    // emit.
    auto interval = countSignal(&f.monitor, &NetworkMonitor::perAppIntervalChanged);
    auto perApp = countSignal(&f.monitor, &NetworkMonitor::perAppTaskChanged);
    auto throughput = countSignal(&f.monitor, &NetworkMonitor::throughputTaskChanged);
    auto flag = countSignal(&f.service, &NetworkMonitoringService::recordingActiveChanged);
    f.service.setRecordingActive(true);
    f.service.updateMonitoring();
    EXPECT_EQ(interval.count() + perApp.count() + throughput.count() + flag.count(), 0);
}

TEST(NetworkMonitoringService, DeltasReachTheStoreOnlyWhileRecording) {
    Fixture f;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    f.service.setRecordingActive(false);
    // Both deltas carry the same time, so the flag is what keeps "off" out of the totals, not its
    // age.
    f.service.handleFlowDeltas({{"off", "1.1.1.1", "1.1.1.1", 5, 5}}, now);
    f.service.setRecordingActive(true);
    f.service.handleFlowDeltas({{"on", "2.2.2.2", "two.example", 9, 1}}, now);
    const QList<AppUsageTotal> totals = f.totals();
    ASSERT_EQ(totals.size(), 1);
    EXPECT_EQ(totals[0].name, "on");
    EXPECT_EQ(totals[0].endpoints[0].host, "two.example");
}

TEST(NetworkMonitoringService, SamplerFeedsTheStoreThroughTheHook) {
    Fixture f;
    // flowOutput() numbers ports from 40000 on every call, so both outputs describe the same
    // connection. Its received bytes rise from 1000 to 51000, which gives the 50000 waited for
    // below; the second output then repeats and adds nothing more.
    f.tool->push(flowOutput("curl.9", {{"127.0.0.2", 1000, 0}}));
    f.tool->push(flowOutput("curl.9", {{"127.0.0.2", 51000, 40}}));
    f.service.setRecordingActive(true);
    f.service.updateMonitoring();
    f.monitor.setPerAppInterval(0.02);  // shortened after the first sample has been scheduled
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        const auto t = f.totals();
        return !t.isEmpty() && t[0].bytesIn >= 50000;
    }));
    f.service.setRecordingActive(false);
    f.service.updateMonitoring();
    EXPECT_EQ(f.monitor.perAppTask(), nullptr);
    EXPECT_EQ(f.monitor.throughputTask(), nullptr);
}

// A normal quit leaves the database whole in its own file: nothing of it is left only in the
// write-ahead log beside it, also while another program has the file open (SQLite then keeps
// the log). What is recorded after that still reaches the file.
TEST(NetworkMonitoringService, QuittingFoldsTheLogIntoTheDatabase) {
    for (const bool otherReader : {false, true}) {
        SCOPED_TRACE(otherReader ? "another program has the file open" : "the only connection");
        Fixture f;
        const QString path = f.dir.path() + "/usage.sqlite";
        f.service.setRecordingActive(true);
        f.service.handleFlowDeltas({{"curl", "2.2.2.2", "2.2.2.2", 9, 1}},
                                   QDateTime::currentDateTimeUtc());
        // Waiting for the totals also makes sure the queued write has been carried out before the
        // log is measured.
        ASSERT_EQ(f.totals().size(), 1);
        ASSERT_GT(QFileInfo(path + "-wal").size(), 0);  // the write is in the log so far
        sqlite3* other = nullptr;
        if (otherReader) {
            ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &other), SQLITE_OK);
            // SQLite opens the file lazily, so a real query is needed before this connection takes
            // part in the write-ahead log.
            ASSERT_EQ(sqlite3_exec(other, "SELECT COUNT(*) FROM hosts", nullptr, nullptr, nullptr),
                      SQLITE_OK);
        }

        // A quit() before exec() would have no effect, so it is queued to run as soon as the loop
        // starts.
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        QCoreApplication::exec();

        const QFileInfo log(path + "-wal");
        EXPECT_TRUE(!log.exists() || log.size() == 0) << log.size() << " bytes of log left";
        // The file alone, without whatever lies beside it.
        const QString alone = f.dir.path() + "/alone.sqlite";
        ASSERT_TRUE(QFile::copy(path, alone));
        sqlite3* db = nullptr;
        sqlite3_open_v2(alone.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "SELECT app || ' ' || bytes_in FROM endpoint_usage", -1, &s,
                           nullptr);
        QStringList rows;
        // If the copy can't be opened or lacks the table, the statement is null, the list stays
        // empty and the comparison below fails.
        while (s && sqlite3_step(s) == SQLITE_ROW)
            rows << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        sqlite3_finalize(s);
        sqlite3_close(db);
        EXPECT_EQ(rows, QStringList{"curl 9"});

        // The service outlives the quit: 9 bytes from before and 90 from now must add up to 99.
        f.service.handleFlowDeltas({{"curl", "2.2.2.2", "2.2.2.2", 90, 1}},
                                   QDateTime::currentDateTimeUtc());
        const QList<AppUsageTotal> totals = f.totals();
        ASSERT_EQ(totals.size(), 1);
        EXPECT_EQ(totals[0].bytesIn, 99u);
        // Closed last, so the second connection is there for the whole run; closing a null handle
        // does nothing.
        sqlite3_close(other);
    }
}
