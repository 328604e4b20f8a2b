#include "network/UsageDatabase.h"

#include "core/Saturating.h"
#include "core/Paths.h"
#include "network/PairSums.h"

#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <limits>
#include <cstring>
#include <string>
#include <optional>
#include <vector>

namespace {

const char* const createEndpointUsage =
    "CREATE TABLE IF NOT EXISTS endpoint_usage (\n"
    "    bucket INTEGER NOT NULL,\n"
    "    app TEXT NOT NULL,\n"
    "    ip TEXT NOT NULL,\n"
    "    bytes_in INTEGER NOT NULL DEFAULT 0,\n"
    "    bytes_out INTEGER NOT NULL DEFAULT 0,\n"
    "    PRIMARY KEY (bucket, app, ip)\n"
    ")";

const char* const createHosts =
    "CREATE TABLE IF NOT EXISTS hosts (\n"
    "    ip TEXT PRIMARY KEY,\n"
    "    host TEXT NOT NULL\n"
    ")";

const char* const upsertUsage =
    "INSERT INTO endpoint_usage (bucket, app, ip, bytes_in, bytes_out) VALUES (?, ?, ?, ?, ?)\n"
    "ON CONFLICT(bucket, app, ip) DO UPDATE SET\n"
    "    bytes_in = bytes_in + excluded.bytes_in,\n"
    "    bytes_out = bytes_out + excluded.bytes_out";

const char* const upsertHost =
    "INSERT INTO hosts (ip, host) VALUES (?, ?)\n"
    "ON CONFLICT(ip) DO UPDATE SET host = excluded.host";

// The period's rows are read from the table in rowid order, which is the order they were written
// in and so, as long as the clock only moved forward, bucket order: a run of neighbouring
// pages instead of one index lookup per row. The rows at or after the first row of the first
// bucket of the period come first; the rows before it are read only when the period has more
// rows than that first range held.
const char* const countSince = "SELECT COUNT(*) FROM endpoint_usage WHERE bucket >= ?";

const char* const firstRowidSince =
    "SELECT MIN(rowid) FROM endpoint_usage\n"
    "WHERE bucket = (SELECT MIN(bucket) FROM endpoint_usage WHERE bucket >= ?)";

// The visitor itself leaves out the rows before the period: that test costs SQLite more.
const char* const scanSeriesFrom =
    "SELECT visit_row(bucket, bytes_in, bytes_out) FROM endpoint_usage WHERE rowid >= ?";
const char* const scanSeriesBefore =
    "SELECT visit_row(bucket, bytes_in, bytes_out) FROM endpoint_usage WHERE rowid < ?";
const char* const scanTotalsFrom =
    "SELECT visit_row(bucket, app, ip, bytes_in, bytes_out) FROM endpoint_usage WHERE rowid >= ?";
const char* const scanTotalsBefore =
    "SELECT visit_row(bucket, app, ip, bytes_in, bytes_out) FROM endpoint_usage WHERE rowid < ?";

const char* const selectHost = "SELECT host FROM hosts WHERE ip = ?";

int64_t clampToSigned(uint64_t value) {
    constexpr uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    return static_cast<int64_t>(std::min(value, limit));
}

uint64_t nonNegative(int64_t value) { return value < 0 ? 0 : static_cast<uint64_t>(value); }

// One read transaction for a whole query: the count and the scans see the same rows, and the
// file's locks are taken once rather than for every statement.
class ReadTransaction {
public:
    explicit ReadTransaction(SqliteDatabase& db) : db_(db), began_(db.exec("BEGIN")) {}
    ~ReadTransaction() {
        if (began_) db_.exec("COMMIT");
    }
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

private:
    SqliteDatabase& db_;
    bool began_;
};

// An aggregate always gives one row, so a step without one is a failure (false).
bool scalar(SqliteStatement& statement, int64_t parameter, std::optional<int64_t>& value) {
    value.reset();
    if (!statement.isValid()) return false;
    statement.reset();
    statement.bind(1, parameter);
    const bool row = statement.stepRow();
    if (row && !statement.columnIsNull(0)) value = statement.columnInt64(0);
    statement.reset();
    return row;
}

qint64 floorToMultiple(qint64 value, qint64 step) {
    qint64 q = value / step;
    if (value % step != 0 && value < 0) --q;
    return q * step;
}

}  // namespace

bool UsageDatabase::open(const QString& path, qint64 nowSeconds, int busyTimeoutMs) {
    close();
    // The folder holds a browsing history: only its owner may enter it. A failure here shows
    // up as a failed open just below.
    Paths::ensurePrivateDirectory(QFileInfo(path).absolutePath());
    if (!db_.open(path, busyTimeoutMs)) return fail();
    // Read before anything writes: a file that is not a database (or not one SQLite can read)
    // is left exactly as it is.
    {
        SqliteStatement probe = db_.prepare("SELECT COUNT(*) FROM sqlite_master");
        if (!probe.isValid() || !probe.stepRow()) {
            fail();
            probe = SqliteStatement();
            db_.close();
            return false;
        }
    }
    db_.exec("PRAGMA journal_mode=WAL");
    // The period queries read a month of rows; mapped pages spare a read and a copy of each.
    db_.exec("PRAGMA mmap_size=536870912");
    db_.exec("DROP TABLE IF EXISTS app_usage");
    db_.exec(createEndpointUsage);
    db_.exec(createHosts);
    SqliteStatement prune = db_.prepare("DELETE FROM endpoint_usage WHERE bucket < ?");
    prune.bind(1, static_cast<int64_t>(nowSeconds - retentionSeconds));
    prune.stepDone();
    error_.clear();
    errorCode_ = SQLITE_OK;
    return true;
}

bool UsageDatabase::fail() {
    error_ = db_.errorText();
    errorCode_ = db_.errorCode();
    if (error_.isEmpty()) error_ = QStringLiteral("unknown error");
    return false;
}

void UsageDatabase::close() {
    for (SqliteStatement* statement : {&usageUpsert_, &hostUpsert_, &hostOf_, &countSince_, &firstRowid_,
                                       &seriesFrom_, &seriesBefore_, &totalsFrom_, &totalsBefore_})
        *statement = SqliteStatement();  // finalized, so the connection can close
    // SQLite folds the log in itself only when it is the last connection and the file is still
    // at its path. Otherwise the log would stay beside the file the path names now, and the next
    // connection there would take its pages for that file's own. Emptied, it is harmless.
    db_.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    db_.close();
}

SqliteStatement& UsageDatabase::kept(SqliteStatement& statement, const char* sql) {
    if (!statement.isValid()) statement = db_.prepare(sql);
    return statement;
}

bool UsageDatabase::writeDeltas(const QList<FlowDelta>& deltas, qint64 bucket) {
    if (!db_.isOpen()) return false;  // error_ still tells why the open failed
    // The write lock up front, so that a busy database is waited for (and fails) here.
    if (!db_.exec("BEGIN IMMEDIATE")) return fail();
    SqliteStatement& usage = kept(usageUpsert_, upsertUsage);
    SqliteStatement& host = usage.isValid() ? kept(hostUpsert_, upsertHost) : hostUpsert_;
    bool ok = (usage.isValid() && host.isValid()) || fail();
    for (qsizetype i = 0; ok && i < deltas.size(); ++i) {
        const FlowDelta& delta = deltas[i];
        usage.reset();
        usage.bind(1, static_cast<int64_t>(bucket));
        usage.bind(2, delta.app);
        usage.bind(3, delta.ip);
        usage.bind(4, clampToSigned(delta.inBytes));
        usage.bind(5, clampToSigned(delta.outBytes));
        ok = usage.stepDone() || fail();
        if (ok && delta.host != delta.ip) {
            host.reset();
            host.bind(1, delta.ip);
            host.bind(2, delta.host);
            ok = host.stepDone() || fail();
        }
    }
    // Both statements are kept for the next sample, reset so that none holds the transaction.
    usage.reset();
    host.reset();
    // A full disk often shows only at the commit.
    if (ok) ok = db_.exec("COMMIT") || fail();
    if (!ok) db_.exec("ROLLBACK");
    return ok;
}

template <class Visitor>
bool UsageDatabase::visitPeriod(qint64 since, Scan scan, Visitor& visitor) {
    std::optional<int64_t> count, first;
    if (!scalar(kept(countSince_, countSince), since, count) ||
        !scalar(kept(firstRowid_, firstRowidSince), since, first))
        return fail();
    if (!first) return true;  // no rows in the period
    const auto scanRange = [&](SqliteStatement& statement) {
        statement.bind(1, *first);
        return db_.visitRows(statement, visitor);
    };
    const bool series = scan == Scan::series;
    const std::optional<int64_t> taken =
        scanRange(series ? kept(seriesFrom_, scanSeriesFrom) : kept(totalsFrom_, scanTotalsFrom));
    if (!taken) return fail();
    // Rows written while the clock stood earlier lie before the first range.
    if (!count || *taken < *count) {
        if (!scanRange(series ? kept(seriesBefore_, scanSeriesBefore) : kept(totalsBefore_, scanTotalsBefore)))
            return fail();
    }
    return true;
}

QList<UsageBucket> UsageDatabase::queryBuckets(qint64 step, qint64 start, qint64 end, bool* ok) {
    QList<UsageBucket> series;
    bool read = db_.isOpen();
    if (ok) *ok = read;
    if (start > end || step <= 0) return series;
    const qsizetype size = static_cast<qsizetype>((end - start) / step + 1);
    std::vector<ByteCounts> sums(static_cast<size_t>(size));
    if (read) {
        const ReadTransaction transaction(db_);
        // Rows come a minute at a time, so the step of the last bucket is kept: it spares
        // two divisions for most rows.
        int64_t lastBucket = std::numeric_limits<int64_t>::min();
        ByteCounts* lastSum = nullptr;
        auto add = [&](const SqliteRowValues& row) {
            const int64_t bucket = row.int64(0);
            if (bucket < start) return false;
            if (bucket != lastBucket) {
                lastBucket = bucket;
                // Integer division as SQLite does it, rounding towards zero.
                const int64_t key = bucket / step * step;
                lastSum = key < start || key > end ? nullptr : &sums[static_cast<size_t>((key - start) / step)];
            }
            if (!lastSum) return true;
            ByteCounts& sum = *lastSum;
            sum.inBytes = saturatingAdd(sum.inBytes, nonNegative(row.int64(1)));
            sum.outBytes = saturatingAdd(sum.outBytes, nonNegative(row.int64(2)));
            return true;
        };
        read = visitPeriod(start, Scan::series, add);
        if (!read) std::fill(sums.begin(), sums.end(), ByteCounts{});  // no part of a series
    }
    if (ok) *ok = read;
    series.reserve(size);
    qint64 t = start;
    for (const ByteCounts& bytes : sums) {
        series.append({t, QDateTime::fromSecsSinceEpoch(t, Qt::UTC), bytes.inBytes, bytes.outBytes});
        t += step;
    }
    return series;
}

QList<AppUsageTotal> UsageDatabase::queryAppTotals(qint64 sinceSeconds, bool* ok) {
    PairSums found;
    std::optional<ReadTransaction> transaction;
    if (ok) *ok = db_.isOpen();
    if (db_.isOpen()) {
        transaction.emplace(db_);
        auto add = [&](const SqliteRowValues& row) {
            const int64_t bucket = row.int64(0);
            if (bucket < sinceSeconds) return false;
            const std::optional<std::string_view> app = row.bytes(1);
            const std::optional<std::string_view> ip = row.bytes(2);
            if (!app || !ip) return true;
            PairSums::Pair& pair = found.find(*app, *ip, bucket);
            pair.in = saturatingAdd(pair.in, nonNegative(row.int64(3)));
            pair.out = saturatingAdd(pair.out, nonNegative(row.int64(4)));
            return true;
        };
        if (!visitPeriod(sinceSeconds, Scan::totals, add)) {
            if (ok) *ok = false;
            return {};
        }
    }
    // Pairs in the order the primary key first holds them, so that equal totals keep a fixed
    // order below whatever order the rows were written in.
    std::vector<PairSums::Pair>& pairs = found.pairs();
    std::sort(pairs.begin(), pairs.end(), [&](const PairSums::Pair& a, const PairSums::Pair& b) {
        if (a.firstBucket != b.firstBucket) return a.firstBucket < b.firstBucket;
        if (const int c = found.appOf(a).compare(found.appOf(b)); c != 0) return c < 0;
        return found.ipOf(a).compare(found.ipOf(b)) < 0;
    });
    struct Sum {
        QString app;
        QString ip;
        uint64_t in = 0;
        uint64_t out = 0;
    };
    std::vector<Sum> sums;
    sums.reserve(pairs.size());
    for (const PairSums::Pair& pair : pairs) {
        const std::string_view app = found.appOf(pair);
        const std::string_view ip = found.ipOf(pair);
        sums.push_back({QString::fromUtf8(app.data(), qsizetype(app.size())),
                        QString::fromUtf8(ip.data(), qsizetype(ip.size())), pair.in, pair.out});
    }
    QHash<QString, QString> hostOf;
    {
        SqliteStatement& host = kept(hostOf_, selectHost);
        for (const Sum& sum : sums) {
            if (hostOf.contains(sum.ip)) continue;
            QString name = sum.ip;
            if (host.isValid()) {
                host.reset();
                host.bind(1, sum.ip);
                if (host.stepRow()) name = host.columnText(0).value_or(sum.ip);
            }
            hostOf.insert(sum.ip, name);
        }
        host.reset();
    }
    transaction.reset();
    QList<QString> order;  // first appearance, so the result's order is stable
    QHash<QString, QList<EndpointUsageTotal>> byApp;
    for (const Sum& sum : sums) {
        auto it = byApp.find(sum.app);
        if (it == byApp.end()) {
            order.append(sum.app);
            it = byApp.insert(sum.app, {});
        }
        it->append({sum.ip, sum.ip, hostOf.value(sum.ip), sum.in, sum.out});
    }
    const auto total = [](uint64_t in, uint64_t out) { return saturatingAdd(in, out); };
    QList<AppUsageTotal> apps;
    apps.reserve(order.size());
    for (const QString& name : order) {
        QList<EndpointUsageTotal>& endpoints = byApp[name];
        std::stable_sort(endpoints.begin(), endpoints.end(), [&](const EndpointUsageTotal& a, const EndpointUsageTotal& b) {
            return total(a.bytesIn, a.bytesOut) > total(b.bytesIn, b.bytesOut);
        });
        AppUsageTotal app{name, name, 0, 0, {}};
        for (const EndpointUsageTotal& e : endpoints) {
            app.bytesIn = saturatingAdd(app.bytesIn, e.bytesIn);
            app.bytesOut = saturatingAdd(app.bytesOut, e.bytesOut);
        }
        if (endpoints.size() > endpointLimit) endpoints.resize(endpointLimit);
        app.endpoints = std::move(endpoints);
        apps.append(std::move(app));
    }
    std::stable_sort(apps.begin(), apps.end(), [&](const AppUsageTotal& a, const AppUsageTotal& b) {
        return total(a.bytesIn, a.bytesOut) > total(b.bytesIn, b.bytesOut);
    });
    return apps;
}

qint64 UsageDatabase::bucketOf(const QDateTime& at) {
    return floorToMultiple(at.toMSecsSinceEpoch() / 1000, 60);
}

UsageDatabase::SeriesBounds UsageDatabase::seriesBounds(const QDateTime& since, qint64 bucketSeconds,
                                                        const QDateTime& now) {
    const qint64 step = bucketSeconds > 60 ? bucketSeconds : 60;
    return {step, floorToMultiple(since.toMSecsSinceEpoch() / 1000, step), now.toMSecsSinceEpoch() / 1000};
}
