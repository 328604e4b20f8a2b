// The roll-ups answer as the minutes do: every series and totals list read through them equals
// the one read from the minute table alone, and the plain SQL sums over the same file, at the
// edges of each range, around the 90-day prune, after an older file is rolled up at open, and
// after another writer changed the minutes behind the roll-ups' back.
#include "network/UsageDatabase.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <limits>
#include <map>
#include <utility>

namespace {

constexpr qint64 day = 86400;
constexpr qint64 T = 1'700'006'400;  // a multiple of 43200

struct Range {
    qint64 window, step;
};
constexpr Range ranges[] = {{3600, 60}, {86400, 1800}, {604800, 10800}, {2592000, 43200}};

struct Raw {
    sqlite3* db = nullptr;
    explicit Raw(const QString& path) { sqlite3_open(path.toUtf8().constData(), &db); }
    ~Raw() { sqlite3_close(db); }
    void exec(const std::string& sql) {
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sql << sqlite3_errmsg(db);
    }
    int64_t scalar(const char* sql) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
        const int64_t v = s && sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
        sqlite3_finalize(s);
        return v;
    }
    // The plain series query: SQLite groups and sums the minutes itself.
    std::map<int64_t, std::pair<int64_t, int64_t>> seriesSums(qint64 step, qint64 start) {
        std::map<int64_t, std::pair<int64_t, int64_t>> out;
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(
            db,
            "SELECT (bucket / ?) * ?, SUM(bytes_in), SUM(bytes_out) FROM endpoint_usage\n"
            "WHERE bucket >= ?\nGROUP BY 1",
            -1, &s, nullptr);
        sqlite3_bind_int64(s, 1, step);
        sqlite3_bind_int64(s, 2, step);
        sqlite3_bind_int64(s, 3, start);
        while (sqlite3_step(s) == SQLITE_ROW)
            out[sqlite3_column_int64(s, 0)] = {sqlite3_column_int64(s, 1),
                                               sqlite3_column_int64(s, 2)};
        sqlite3_finalize(s);
        return out;
    }
    // The plain totals query, per (application, address).
    std::map<std::pair<QString, QString>, std::pair<int64_t, int64_t>> pairSums(qint64 since) {
        std::map<std::pair<QString, QString>, std::pair<int64_t, int64_t>> out;
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT app, ip, SUM(bytes_in), SUM(bytes_out) FROM endpoint_usage\n"
                           "WHERE bucket >= ?\nGROUP BY app, ip",
                           -1, &s, nullptr);
        sqlite3_bind_int64(s, 1, since);
        while (sqlite3_step(s) == SQLITE_ROW)
            out[{QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))),
                 QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 1)))}] = {
                sqlite3_column_int64(s, 2), sqlite3_column_int64(s, 3)};
        sqlite3_finalize(s);
        return out;
    }
};

// A deterministic stream of small numbers.
struct Lcg {
    uint64_t state;
    uint32_t next(uint32_t bound) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>((state >> 33) % bound);
    }
};

QString appName(uint32_t i) { return QStringLiteral("app%1").arg(i); }
QString address(uint32_t app, uint32_t i) { return QStringLiteral("198.51.%1.%2").arg(app).arg(i); }

// Minutes from `from` to `to`, every `every` minutes, each with a few (application, address)
// deltas, some of them zero; every third minute is written again later, after newer ones.
void writeHistory(UsageDatabase& db, qint64 from, qint64 to, qint64 every, uint64_t seed) {
    Lcg random{seed};
    std::vector<qint64> again;
    for (qint64 bucket = from; bucket <= to; bucket += every * 60) {
        QList<FlowDelta> deltas;
        const uint32_t count = 1 + random.next(4);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t app = random.next(4);
            const QString ip = address(app, random.next(app == 0 ? 16 : 3));
            deltas.append({appName(app), ip, ip, random.next(5) * 1000ull, random.next(3) * 10ull});
        }
        ASSERT_TRUE(db.writeDeltas(deltas, bucket)) << db.error().toStdString();
        if (random.next(3) == 0) again.push_back(bucket);
    }
    for (qint64 bucket : again) {
        const QString ip = address(1, 0);
        ASSERT_TRUE(db.writeDeltas({{appName(1), ip, ip, 7, 3}}, bucket));
    }
}

// Equal totals whose first minutes lie in one block in another order than their names: two
// addresses of "tieB" (the earlier minute of one written after a later one, and more of it in
// later half hours), and "tieA" in a later half hour.
void writeTies(UsageDatabase& db, qint64 block) {
    const struct {
        const char* app;
        const char* ip;
        qint64 minute;
        uint64_t in;
    } writes[] = {{"tieB", "10.0.0.9", 1200, 200}, {"tieB", "10.0.0.9", 60, 100},
                  {"tieB", "10.0.0.9", 1860, 100}, {"tieB", "10.0.0.9", 3660, 100},
                  {"tieB", "10.0.0.9", 5460, 100}, {"tieB", "10.0.0.9", 7260, 100},
                  {"tieB", "10.0.0.1", 600, 700},  {"tieA", "10.0.0.5", 9000, 1400}};
    for (const auto& w : writes)
        ASSERT_TRUE(db.writeDeltas({{w.app, w.ip, w.ip, w.in, 0}}, block + w.minute));
}

void expectSameSeries(UsageDatabase& db, Raw& raw, qint64 step, qint64 start, qint64 end,
                      bool againstPlainSql = true) {
    SCOPED_TRACE(testing::Message()
                 << "series step " << step << " start " << start << " end " << end);
    bool ok = false;
    const QList<UsageBucket> rolled = db.queryBuckets(step, start, end, &ok);
    ASSERT_TRUE(ok);
    const QList<UsageBucket> minutes =
        db.queryBuckets(step, start, end, &ok, UsageDatabase::Source::minutes);
    ASSERT_EQ(rolled.size(), minutes.size());
    const auto plain = raw.seriesSums(step, start);
    for (qsizetype i = 0; i < rolled.size(); ++i) {
        EXPECT_EQ(rolled[i].id, minutes[i].id);
        EXPECT_EQ(rolled[i].bytesIn, minutes[i].bytesIn) << rolled[i].id;
        EXPECT_EQ(rolled[i].bytesOut, minutes[i].bytesOut) << rolled[i].id;
        if (!againstPlainSql) continue;
        const auto it = plain.find(rolled[i].id);
        const auto expected = it == plain.end() ? std::pair<int64_t, int64_t>{0, 0} : it->second;
        EXPECT_EQ(rolled[i].bytesIn, uint64_t(expected.first)) << rolled[i].id;
        EXPECT_EQ(rolled[i].bytesOut, uint64_t(expected.second)) << rolled[i].id;
    }
}

void expectSameTotals(UsageDatabase& db, Raw& raw, qint64 since, bool againstPlainSql = true) {
    SCOPED_TRACE(testing::Message() << "totals since " << since);
    bool ok = false;
    const QList<AppUsageTotal> rolled = db.queryAppTotals(since, &ok);
    ASSERT_TRUE(ok);
    const QList<AppUsageTotal> minutes =
        db.queryAppTotals(since, &ok, UsageDatabase::Source::minutes);
    ASSERT_EQ(rolled.size(), minutes.size());
    for (qsizetype a = 0; a < rolled.size(); ++a) {
        EXPECT_EQ(rolled[a].name, minutes[a].name);
        EXPECT_EQ(rolled[a].bytesIn, minutes[a].bytesIn) << rolled[a].name.toStdString();
        EXPECT_EQ(rolled[a].bytesOut, minutes[a].bytesOut) << rolled[a].name.toStdString();
        ASSERT_EQ(rolled[a].endpoints.size(), minutes[a].endpoints.size());
        for (qsizetype e = 0; e < rolled[a].endpoints.size(); ++e) {
            EXPECT_EQ(rolled[a].endpoints[e].ip,
                      minutes[a].endpoints[e].ip);  // equal totals keep their order
            EXPECT_EQ(rolled[a].endpoints[e].bytesIn, minutes[a].endpoints[e].bytesIn);
            EXPECT_EQ(rolled[a].endpoints[e].bytesOut, minutes[a].endpoints[e].bytesOut);
        }
    }
    if (!againstPlainSql) return;
    const auto plain = raw.pairSums(since);
    std::map<QString, std::pair<uint64_t, uint64_t>> perApp;
    for (const auto& [key, sums] : plain) {
        perApp[key.first].first += uint64_t(sums.first);
        perApp[key.first].second += uint64_t(sums.second);
    }
    ASSERT_EQ(size_t(rolled.size()), perApp.size());
    for (const AppUsageTotal& app : rolled) {
        EXPECT_EQ(app.bytesIn, perApp[app.name].first) << app.name.toStdString();
        EXPECT_EQ(app.bytesOut, perApp[app.name].second) << app.name.toStdString();
        for (const EndpointUsageTotal& e : app.endpoints) {
            const auto sums = plain.at({app.name, e.ip});
            EXPECT_EQ(e.bytesIn, uint64_t(sums.first));
            EXPECT_EQ(e.bytesOut, uint64_t(sums.second));
        }
    }
}

// Every range of the card with the clock at each kind of edge of the steps and blocks, and
// totals from just before and after each block boundary.
void expectSameAnswers(UsageDatabase& db, Raw& raw, qint64 base) {
    for (qint64 offset : {0, 1, 59, 60, 1799, 1800, 1801, 10799, 10800, 43199, 43201, -30}) {
        const qint64 now = base + offset;
        for (const Range& r : ranges) {
            const qint64 start = (now - r.window) / r.step * r.step;
            expectSameSeries(db, raw, r.step, start, now);
            expectSameTotals(db, raw, now - r.window);
        }
    }
    for (qint64 since : {base - 30 * day - 1, base - 30 * day + 1, base - 7 * day - 61, base - 1801,
                         base - 10801, base - 43200 - 60, base + day, base + 2 * day})
        expectSameTotals(db, raw, since);
}

struct Files {
    QTemporaryDir dir;
    QString path = dir.path() + "/Pellmont/network-usage.sqlite";
};

}  // namespace

TEST(UsageRollups, AnswersEqualTheMinutesAtEdgesAndAcrossThePrune) {
    Files files;
    UsageDatabase db;
    // Opened early, so that nothing is pruned while the history is written.
    ASSERT_TRUE(db.open(files.path, T - 10 * day));
    ASSERT_TRUE(db.hasRollups());
    writeHistory(db, T - 95 * day, T + day, 97, 1);
    writeHistory(db, T - 2 * day + 60 * 7, T + 3600, 13, 2);  // denser near now
    writeTies(db, T - 3 * 43200);
    Raw raw(files.path);
    expectSameAnswers(db, raw, T);
    expectSameTotals(db, raw, T - 95 * day);  // from before the prune's cutoff
    ASSERT_TRUE(db.hasRollups());             // the answers above were the roll-ups'

    // The cutoff falls inside a half hour, three hours and twelve hours.
    const qint64 later = T + 12'345;
    const qint64 cutoff = later - UsageDatabase::retentionSeconds;
    ASSERT_GT(
        raw.scalar(("SELECT COUNT(*) FROM endpoint_usage WHERE bucket < " + std::to_string(cutoff))
                       .c_str()),
        0);
    db.close();
    ASSERT_TRUE(db.open(files.path, later));
    ASSERT_TRUE(db.hasRollups());
    EXPECT_EQ(
        raw.scalar(("SELECT COUNT(*) FROM endpoint_usage WHERE bucket < " + std::to_string(cutoff))
                       .c_str()),
        0);
    for (qint64 since : {cutoff - 43200, cutoff - 1, cutoff, cutoff + 1, cutoff + 1800})
        expectSameTotals(db, raw, since);
    for (const Range& r : ranges) {
        const qint64 start = (cutoff - r.step) / r.step * r.step;
        expectSameSeries(db, raw, r.step, start, later);
    }
    // Writes after the reopen keep them up to date.
    writeHistory(db, later - 3 * day, later + 600, 29, 3);
    expectSameAnswers(db, raw, later);
    EXPECT_TRUE(db.hasRollups());
}

// A file written before the roll-ups existed is rolled up once at open; its values are read as
// the minute queries read them (negative counts as 0, sums past 2^64 - 1 stay there).
TEST(UsageRollups, OlderFileIsRolledUpWhenOpened) {
    Files files;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(files.path).absolutePath()));
    {
        Raw raw(files.path);
        raw.exec(
            "CREATE TABLE endpoint_usage (bucket INTEGER NOT NULL, app TEXT NOT NULL, ip TEXT NOT "
            "NULL, "
            "bytes_in INTEGER NOT NULL DEFAULT 0, bytes_out INTEGER NOT NULL DEFAULT 0, "
            "PRIMARY KEY (bucket, app, ip))");
        raw.exec("CREATE TABLE hosts (ip TEXT PRIMARY KEY, host TEXT NOT NULL)");
        raw.exec("BEGIN");
        Lcg random{7};
        for (qint64 bucket = T - 40 * day; bucket <= T + 600;
             bucket += 60 * (1 + random.next(90))) {
            const uint32_t app = random.next(3);
            raw.exec("INSERT OR IGNORE INTO endpoint_usage VALUES (" + std::to_string(bucket) +
                     ", '" + appName(app).toStdString() + "', '" +
                     address(app, random.next(14)).toStdString() + "', " +
                     std::to_string(random.next(100000)) + ", " +
                     std::to_string(random.next(1000)) + ")");
        }
        raw.exec("INSERT INTO endpoint_usage VALUES (" + std::to_string(T - 3600) +
                 ", 'odd', '192.0.2.1', -500, 9)");
        raw.exec("COMMIT");
    }
    UsageDatabase db;
    ASSERT_TRUE(db.open(files.path, T));
    ASSERT_TRUE(db.hasRollups());
    Raw raw(files.path);
    EXPECT_GT(raw.scalar("SELECT COUNT(*) FROM endpoint_usage_12h"), 0);
    for (const Range& r : ranges) {
        expectSameSeries(db, raw, r.step, (T - r.window) / r.step * r.step, T, false);
        expectSameTotals(db, raw, T - r.window, false);
    }
    raw.exec(
        "UPDATE endpoint_usage SET bytes_in = 0 WHERE bytes_in < 0");  // the plain sums count it as 0
    db.close();
    ASSERT_TRUE(db.open(files.path, T));
    expectSameAnswers(db, raw, T);

    // Two minutes of one block at the largest count a row holds: the block's sum passes the
    // signed range, and the answers saturate as the minutes' do.
    constexpr uint64_t huge = std::numeric_limits<uint64_t>::max();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(db.writeDeltas({{"big", "203.0.113.9", "203.0.113.9", huge, huge / 2}},
                                   T - 600 + 60 * i));
    for (const Range& r : ranges) {
        const qint64 start = (T - r.window) / r.step * r.step;
        expectSameSeries(db, raw, r.step, start, T, false);
        expectSameTotals(db, raw, T - r.window, false);
    }
    const QList<AppUsageTotal> totals = db.queryAppTotals(T - 3600);
    ASSERT_FALSE(totals.isEmpty());
    EXPECT_EQ(totals.first().name, "big");
    EXPECT_EQ(totals.first().bytesIn, huge);
    EXPECT_EQ(totals.first().bytesOut, huge);  // 3 x (2^63 - 1) saturates too
    EXPECT_TRUE(db.hasRollups());
}

// Another writer of the file (an older version of the program, say) changes minutes without the
// roll-ups: the answers still count its rows, and the next open rolls the file up again.
TEST(UsageRollups, MinutesChangedBehindTheirBackAreStillCounted) {
    Files files;
    UsageDatabase db;
    ASSERT_TRUE(db.open(files.path, T));
    writeHistory(db, T - 20 * day, T, 113, 4);
    writeTies(db, T - 3 * 43200);
    ASSERT_TRUE(db.hasRollups());
    Raw raw(files.path);
    const struct {
        const char* what;
        std::string sql;
    } changes[] = {
        {"insert", "INSERT INTO endpoint_usage VALUES (" + std::to_string(T - 7200) +
                       ", 'other', '192.0.2.7', 5000, 5)"},
        {"update", "UPDATE endpoint_usage SET bytes_in = bytes_in + 1 WHERE bucket >= " +
                       std::to_string(T - 5 * day)},
        {"delete", "DELETE FROM endpoint_usage WHERE bucket < " + std::to_string(T - 10 * day)},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        raw.exec(change.sql);
        expectSameTotals(db, raw, T - 30 * day);
        expectSameSeries(db, raw, 43200, (T - 30 * day) / 43200 * 43200, T);
        EXPECT_FALSE(db.hasRollups());
        // Our own writes meanwhile go to the minutes alone, and nothing marks the roll-ups good.
        ASSERT_TRUE(db.writeDeltas({{"app1", "198.51.1.0", "198.51.1.0", 11, 1}}, T - 60));
        db.close();
        ASSERT_TRUE(db.open(files.path, T));
        ASSERT_TRUE(db.hasRollups());
        expectSameAnswers(db, raw, T);
    }
}

// The open cannot sum the minutes (here a trigger of another writer refuses every roll-up row,
// as a nearly full disk refuses the larger write): the minutes are still written and read, and
// once the fault is gone a later write builds the roll-ups and prunes, without another open.
TEST(UsageRollups, FailedAtOpenAreBuiltByALaterWrite) {
    Files files;
    UsageDatabase db;
    ASSERT_TRUE(db.open(files.path, T - 10 * day));
    writeHistory(db, T - 95 * day, T, 97, 6);
    db.close();
    Raw raw(files.path);
    raw.exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON endpoint_usage_30m BEGIN SELECT RAISE(ABORT, 'no "
        "room'); END");
    ASSERT_TRUE(db.open(files.path, T));
    EXPECT_FALSE(db.hasRollups());
    ASSERT_TRUE(db.writeDeltas({{"app1", "198.51.1.0", "198.51.1.0", 11, 1}}, T - 60));
    EXPECT_FALSE(db.hasRollups());
    expectSameAnswers(db, raw, T);

    raw.exec("DROP TRIGGER refuse");
    for (int i = 0; i < 4 && !db.hasRollups(); ++i)
        ASSERT_TRUE(db.writeDeltas({{"app2", "198.51.2.0", "198.51.2.0", 5, 5}}, T - 120));
    ASSERT_TRUE(db.hasRollups());
    EXPECT_EQ(raw.scalar(("SELECT COUNT(*) FROM endpoint_usage WHERE bucket < " +
                          std::to_string(T - UsageDatabase::retentionSeconds))
                             .c_str()),
              0);
    EXPECT_EQ(raw.scalar("SELECT stale FROM endpoint_usage_rollup"), 0);
    expectSameAnswers(db, raw, T);
}
