/*
 * Checks the synchronous SQLite layer that keeps traffic per minute, application and address, with
 * host names in a table of their own. Writes add to existing rows, and opening the file prunes old
 * ones. Queries return either a series without gaps or totals per application. Times are passed in
 * as plain seconds, so the results don't depend on the clock. Several tests open a second
 * connection to the same file to seed it or to see what was really written.
 */
#include "network/UsageDatabase.h"

#include "NetworkFakes.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <limits>

namespace {

// Returns 0 when the path can't be read, which never equals the expected mode.
unsigned fileMode(const QString& path) {
    struct stat st {};
    return ::stat(path.toUtf8().constData(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// Not a full minute: it lies 20 seconds into one, which shows whether a bound gets rounded.
constexpr qint64 now = 1'700'000'000;

// Direct access to the file, to look at and seed what the store writes.
struct Raw {
    sqlite3* db = nullptr;
    explicit Raw(const QString& path) { sqlite3_open(path.toUtf8().constData(), &db); }
    ~Raw() { sqlite3_close(db); }
    // Returns void because the ASSERT macros need that; a failure ends this helper, not the
    // calling test.
    void exec(const char* sql) {
        ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    }
    // Collects the first column of every row as text, with a null value shown as "NULL". A
    // statement that can't be prepared gives an empty list.
    QStringList column(const char* sql) {
        QStringList out;
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
        while (s && sqlite3_step(s) == SQLITE_ROW) {
            // The text belongs to SQLite and is valid only until the next step, so it is copied at
            // once.
            const unsigned char* t = sqlite3_column_text(s, 0);
            out << (t ? QString::fromUtf8(reinterpret_cast<const char*>(t))
                      : QStringLiteral("NULL"));
        }
        sqlite3_finalize(s);
        return out;
    }
};

// The "Pellmont" folder does not exist yet, so open() has to create it. The constructor uses
// EXPECT because ASSERT can't be used in one.
struct Fixture {
    QTemporaryDir dir;
    QString path = dir.path() + "/Pellmont/network-usage.sqlite";
    UsageDatabase db;
    Fixture() { EXPECT_TRUE(db.open(path, now)); }
};

// Without a host the address stands in for it, which the database treats as "no name known" and
// does not store.
FlowDelta delta(const char* app, const char* ip, uint64_t in, uint64_t out,
                const char* host = nullptr) {
    return FlowDelta{app, ip, host ? host : ip, in, out};
}

}  // namespace

TEST(UsageDatabase, FirstOpenCreatesPrivateFolderTablesAndWal) {
    Fixture f;
    EXPECT_EQ(fileMode(f.dir.path() + "/Pellmont"), 0700);
    Raw raw(f.path);
    // The journal mode is kept in the file itself, so a second connection sees what the first one
    // set.
    EXPECT_EQ(raw.column("PRAGMA journal_mode"), QStringList{"wal"});
    // The list is exact: a new table or index in the schema has to be added here too. The two
    // autoindex entries are made by SQLite for the key constraints.
    EXPECT_EQ(
        raw.column("SELECT name FROM sqlite_master WHERE type IN ('table','index') ORDER BY name"),
        (QStringList{"endpoint_usage", "endpoint_usage_12h", "endpoint_usage_30m",
                     "endpoint_usage_3h", "endpoint_usage_rollup", "hosts",
                     "sqlite_autoindex_endpoint_usage_1", "sqlite_autoindex_hosts_1"}));
}

TEST(UsageDatabase, ReopenDropsAppUsagePrunesAndKeepsTheRest) {
    Fixture f;
    // Closed while the rows are seeded, because the pruning under test happens in the next open().
    // The inner scope closes the seeding connection before that.
    f.db.close();
    {
        Raw raw(f.path);
        raw.exec("CREATE TABLE app_usage (bucket INTEGER, app TEXT)");
        raw.exec(
            "INSERT INTO endpoint_usage VALUES (1692223999, 'a', '1.1.1.1', 1, 1)");  // now - 90 d - 1
        raw.exec(
            "INSERT INTO endpoint_usage VALUES (1692224000, 'a', '1.1.1.1', 2, 2)");  // exactly 90 d
        raw.exec("INSERT INTO endpoint_usage VALUES (1800000000, 'a', '1.1.1.1', 3, 3)");  // future
        raw.exec("INSERT INTO hosts VALUES ('9.9.9.9', 'gone.example')");
    }
    // The limit is 1700000000 - 90 * 86400 = 1692224000. A row exactly on it stays, one second
    // older goes, and a row in the future is not touched.
    ASSERT_TRUE(f.db.open(f.path, now));
    Raw raw(f.path);
    EXPECT_EQ(raw.column("SELECT name FROM sqlite_master WHERE name = 'app_usage'"), QStringList{});
    EXPECT_EQ(raw.column("SELECT bucket FROM endpoint_usage ORDER BY bucket"),
              (QStringList{"1692224000", "1800000000"}));
    // The host name stays even though no usage row has its address.
    EXPECT_EQ(raw.column("SELECT host FROM hosts"), QStringList{"gone.example"});
}

TEST(UsageDatabase, WritesAddUpClampAndNameHosts) {
    Fixture f;
    // The same key twice in one call adds up like two calls: 100 + 100 + 5 = 205 received and 1 +
    // 2 + 5 = 8 sent. The largest unsigned value is cut to 9223372036854775807, the most a signed
    // 64-bit SQLite integer can hold.
    f.db.writeDeltas({delta("curl", "1.1.1.1", 100, 1), delta("curl", "1.1.1.1", 100, 2),
                      delta("big", "2.2.2.2", std::numeric_limits<uint64_t>::max(), 0),
                      delta("curl", "3.3.3.3", 1, 1, "three.example")},
                     60);
    f.db.writeDeltas({delta("curl", "1.1.1.1", 5, 5), delta("curl", "3.3.3.3", 1, 1)},
                     60);  // host == ip
    Raw raw(f.path);
    EXPECT_EQ(raw.column("SELECT app || ' ' || ip || ' ' || bytes_in || ' ' || bytes_out FROM "
                         "endpoint_usage ORDER BY ip"),
              (QStringList{"curl 1.1.1.1 205 8", "big 2.2.2.2 9223372036854775807 0",
                           "curl 3.3.3.3 2 2"}));
    EXPECT_EQ(raw.column("SELECT host FROM hosts WHERE ip = '3.3.3.3'"),
              QStringList{"three.example"});
    // A new name replaces the old one, and the new minute adds a fourth row beside the three of
    // minute 60.
    f.db.writeDeltas({delta("curl", "3.3.3.3", 1, 1, "renamed.example")}, 120);
    EXPECT_EQ(raw.column("SELECT host FROM hosts"), QStringList{"renamed.example"});
    EXPECT_EQ(raw.column("SELECT COUNT(*) FROM endpoint_usage"), QStringList{"4"});
}

TEST(UsageDatabase, TextWithQuotesIsStoredAsData) {
    Fixture f;
    // Pasted into the SQL text, the quote would end the literal and the rest would run as a
    // statement. Both strings must come back unchanged.
    f.db.writeDeltas({delta("x'); DROP TABLE hosts; --", "1.1.1.1", 1, 1, "h'\"")}, 60);
    Raw raw(f.path);
    EXPECT_EQ(raw.column("SELECT app FROM endpoint_usage"),
              QStringList{"x'); DROP TABLE hosts; --"});
    EXPECT_EQ(raw.column("SELECT host FROM hosts"), QStringList{"h'\""});
}

TEST(UsageDatabase, BucketArithmetic) {
    // Times are cut down to the start of their minute, not rounded: 1700000099.9 s still belongs
    // to 1700000040, and 0.1 s later the bucket is 1700000100.
    const struct {
        qint64 msecs;
        qint64 bucket;
    } cases[] = {{1'700'000'099'900, 1'700'000'040},
                 {1'700'000'100'000, 1'700'000'100},
                 {59'999, 0},
                 {60'000, 60}};
    for (const auto& c : cases)
        EXPECT_EQ(UsageDatabase::bucketOf(QDateTime::fromMSecsSinceEpoch(c.msecs, Qt::UTC)),
                  c.bucket)
            << c.msecs;

    const QDateTime n = QDateTime::fromSecsSinceEpoch(now, Qt::UTC);
    // Zero, negative and short steps are raised to 60 seconds, the width of a stored row.
    for (qint64 seconds : {0, -5, 30, 60})
        EXPECT_EQ(UsageDatabase::seriesBounds(n, seconds, n).step, 60);
    const auto b = UsageDatabase::seriesBounds(
        QDateTime::fromMSecsSinceEpoch(1'700'000'099'900, Qt::UTC), 1800, n);
    // The start is moved down to a multiple of the step, 944444 * 1800 = 1699999200, while the end
    // stays as given.
    EXPECT_EQ(b.start, 1'699'999'200);
    EXPECT_EQ(b.end, now);
}

TEST(UsageDatabase, SeriesIsGapFreeForEachRange) {
    Fixture f;
    // now is a multiple of 60 here, and of none of the longer steps.
    const qint64 t = 1'700'006'400;  // a multiple of 43200 and 10800 and 1800
    f.db.writeDeltas({delta("a", "1.1.1.1", 10, 1)}, t - 60);
    f.db.writeDeltas({delta("b", "2.2.2.2", 5, 5)}, t - 60);
    f.db.writeDeltas({delta("a", "1.1.1.1", 7, 0)},
                     t + 43260);  // after the last step: not in the series
    const struct {
        qint64 window, step;
        int count;
    } ranges[] = {{3600, 60, 61}, {86400, 1800, 49}, {604800, 10800, 57}, {2592000, 43200, 61}};
    // Since t is a multiple of every step here, a series starts exactly at t - window and has
    // window / step + 1 entries, for example 604800 / 10800 + 1 = 57.
    const QDateTime n = QDateTime::fromSecsSinceEpoch(t, Qt::UTC);
    for (const auto& r : ranges) {
        const auto b = UsageDatabase::seriesBounds(n.addSecs(-r.window), r.step, n);
        const QList<UsageBucket> series = f.db.queryBuckets(b.step, b.start, b.end);
        ASSERT_EQ(series.size(), r.count) << r.window;
        EXPECT_EQ(series.first().id, t - r.window);
        EXPECT_EQ(series.last().id, t);
        EXPECT_EQ(series.last().start, n);
        uint64_t in = 0, out = 0;
        for (const UsageBucket& u : series) in += u.bytesIn, out += u.bytesOut;
        // The sums are the same for every step, 10 + 5 and 1 + 5, so no row is lost or counted
        // twice when minutes are merged.
        EXPECT_EQ(in, 15u);
        EXPECT_EQ(out, 6u);
    }
    const QList<UsageBucket> hour = f.db.queryBuckets(60, t - 3600, t);
    // The minute t - 60 is entry (3600 - 60) / 60 = 59.
    EXPECT_EQ(hour[59].bytesIn, 15u);
    EXPECT_EQ(f.db.queryBuckets(60, t + 3600, t).size(), 0);  // start after now
}

TEST(UsageDatabase, TotalsPerApplicationWithTopTwelveEndpoints) {
    Fixture f;
    QList<FlowDelta> many;
    for (int i = 1; i <= 15; ++i)
        many.append(delta("browser", qPrintable(QStringLiteral("10.0.0.%1").arg(i)), i * 100, i));
    many.append(delta("ssh", "192.0.2.1", 5, 5, "bastion.example"));
    f.db.writeDeltas(many, 600);
    f.db.writeDeltas({delta("mail", "198.51.100.1", 300, 0)}, 540);      // before `since`: left out
    f.db.writeDeltas({delta("ssh", "192.0.2.1", 1, 0)}, 9'999'999'960);  // in the future: counted

    // The bound is compared as it is: 541 leaves out the whole minute that began at 540.
    const QList<AppUsageTotal> totals = f.db.queryAppTotals(541);
    ASSERT_EQ(totals.size(), 2);
    const AppUsageTotal& browser = totals[0];
    EXPECT_EQ(browser.name, "browser");
    EXPECT_EQ(browser.id, "browser");
    EXPECT_EQ(browser.bytesIn, 12000u);  // all 15 addresses
    EXPECT_EQ(browser.bytesOut, 120u);
    ASSERT_EQ(browser.endpoints.size(), 12);
    EXPECT_EQ(browser.endpoints.first().ip, "10.0.0.15");
    EXPECT_EQ(browser.endpoints.last().ip, "10.0.0.4");
    EXPECT_EQ(browser.endpoints.first().host, "10.0.0.15");  // no hosts row: the address itself
    EXPECT_EQ(totals[1].endpoints.first().host, "bastion.example");
    EXPECT_EQ(totals[1].bytesIn, 6u);
}

TEST(UsageDatabase, WithoutConnectionWritesNothingAndQueriesAreEmpty) {
    QTemporaryDir dir;
    UsageDatabase db;
    // The parent is a plain file, so neither the folder nor the database can be created below it.
    EXPECT_FALSE(db.open(unopenablePath(dir) + "/sub/network-usage.sqlite", now));
    EXPECT_EQ(db.error(), "unable to open database file");
    EXPECT_FALSE(db.writeDeltas({delta("a", "1.1.1.1", 1, 1)}, 60));
    // Starts as true so that the check below proves the query cleared it.
    bool ok = true;
    EXPECT_TRUE(db.queryAppTotals(0, &ok).isEmpty());
    EXPECT_FALSE(ok);
    const QList<UsageBucket> series = db.queryBuckets(60, 0, 600, &ok);
    EXPECT_FALSE(ok);
    // A failed query still returns the full series, 600 / 60 + 1 = 11 buckets of zeros, so ok is
    // what tells failure from no traffic.
    ASSERT_EQ(series.size(), 11);
    for (const UsageBucket& u : series) EXPECT_EQ(u.bytesIn + u.bytesOut, 0u);
}

// Minutes written after later ones (the clock was set back) still count, and equal totals keep
// the order of the primary key.
TEST(UsageDatabase, RowsWrittenOutOfTimeOrderAreAllRead) {
    Fixture f;
    f.db.writeDeltas({delta("late", "1.1.1.1", 10, 0)}, 1200);
    // "early" gets 4 + 6 received and 3 sent, "late" 10 received and 3 sent, so both reach 13
    // although their minutes were written out of order.
    f.db.writeDeltas({delta("early", "2.2.2.2", 4, 0), delta("late", "1.1.1.1", 0, 3)}, 600);
    f.db.writeDeltas({delta("early", "2.2.2.2", 6, 3)}, 660);
    f.db.writeDeltas({delta("before", "3.3.3.3", 99, 99)}, 540);

    const QList<AppUsageTotal> totals = f.db.queryAppTotals(541);
    ASSERT_EQ(totals.size(), 2);
    EXPECT_EQ(totals[0].name, "early");  // 13 bytes each: "early" comes first in the key order
    EXPECT_EQ(totals[0].bytesIn, 10u);
    EXPECT_EQ(totals[1].name, "late");
    EXPECT_EQ(totals[1].bytesIn + totals[1].bytesOut, 13u);

    const QList<UsageBucket> series = f.db.queryBuckets(60, 600, 1200);
    ASSERT_EQ(series.size(), 11);
    // Entry 0 is minute 600, where both applications have a row: 4 + 0 received and 0 + 3 sent.
    EXPECT_EQ(series[0].bytesIn, 4u);
    EXPECT_EQ(series[0].bytesOut, 3u);
    EXPECT_EQ(series[1].bytesIn, 6u);
    EXPECT_EQ(series[10].bytesIn, 10u);
    const QList<UsageBucket> coarse = f.db.queryBuckets(1800, 0, 1200);
    ASSERT_EQ(coarse.size(), 1);
    // One step of 1800 seconds covers all four minutes, the one at 540 included: 10 + 4 + 6 + 99 =
    // 119.
    EXPECT_EQ(coarse[0].bytesIn, 119u);
}
