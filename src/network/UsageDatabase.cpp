#include "network/UsageDatabase.h"

#include "core/Logging.h"
#include "core/Paths.h"
#include "core/Saturating.h"
#include "network/PairSums.h"

#include <QFileInfo>
#include <QHash>

#include <sqlite3.h>

#include <malloc.h>

#include <algorithm>
#include <limits>
#include <cstring>
#include <string>
#include <optional>
#include <unordered_map>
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
    "    bytes_out = bytes_out + excluded.bytes_out\n"
    "RETURNING bytes_in, bytes_out";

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

const char* const pruneMinutes = "DELETE FROM endpoint_usage WHERE bucket < ?";

const char* const selectMinute =
    "SELECT bytes_in, bytes_out FROM endpoint_usage WHERE bucket = ? AND app = ? AND ip = ?";
const char* const scanMinutesBetween =
    "SELECT visit_row(bucket, app, ip, bytes_in, bytes_out) FROM endpoint_usage WHERE bucket >= ? "
    "AND bucket < ?";
const char* const scanAllMinutes =
    "SELECT visit_row(bucket, app, ip, bytes_in, bytes_out) FROM endpoint_usage";

// The roll-ups' own state: one row, whose `stale` any change of a minute row sets (by the
// triggers, also for a writer that knows nothing of the roll-ups) and which a write that kept
// them up to date clears again in the same transaction.
constexpr int64_t rollupVersion = 1;
const char* const createRollupState =
    "CREATE TABLE IF NOT EXISTS endpoint_usage_rollup (\n"
    "    version INTEGER NOT NULL,\n"
    "    stale INTEGER NOT NULL\n"
    ")";
const char* const createRollupTriggers[] = {
    "CREATE TRIGGER IF NOT EXISTS endpoint_usage_rollup_insert AFTER INSERT ON endpoint_usage\n"
    "WHEN (SELECT stale FROM endpoint_usage_rollup) = 0\n"
    "BEGIN UPDATE endpoint_usage_rollup SET stale = 1; END",
    "CREATE TRIGGER IF NOT EXISTS endpoint_usage_rollup_update AFTER UPDATE ON endpoint_usage\n"
    "WHEN (SELECT stale FROM endpoint_usage_rollup) = 0\n"
    "BEGIN UPDATE endpoint_usage_rollup SET stale = 1; END",
    "CREATE TRIGGER IF NOT EXISTS endpoint_usage_rollup_delete AFTER DELETE ON endpoint_usage\n"
    "WHEN (SELECT stale FROM endpoint_usage_rollup) = 0\n"
    "BEGIN UPDATE endpoint_usage_rollup SET stale = 1; END",
};
const char* const selectRollupState = "SELECT version, stale FROM endpoint_usage_rollup";
const char* const selectRollupStale = "SELECT stale FROM endpoint_usage_rollup";
const char* const markRollupsClean = "UPDATE endpoint_usage_rollup SET stale = 0";

// One table per roll-up length: the minutes of each (block, application, address) summed, with
// the block's first minute of the pair, which keeps the order of equal totals. The sums are
// unsigned 64-bit counts, stored as the signed integer of the same bits.
struct RollupSql {
    std::string create, upsert, series, totals, eraseBetween, eraseAll;
};

const std::array<RollupSql, UsageDatabase::rollupSeconds.size()>& rollupSql() {
    static const auto sql = [] {
        const char* const tables[] = {"endpoint_usage_30m", "endpoint_usage_3h",
                                      "endpoint_usage_12h"};
        std::array<RollupSql, UsageDatabase::rollupSeconds.size()> out;
        for (size_t i = 0; i < out.size(); ++i) {
            const std::string t = tables[i];
            out[i].create = "CREATE TABLE IF NOT EXISTS " + t +
                            " (\n"
                            "    bucket INTEGER NOT NULL,\n"
                            "    app TEXT NOT NULL,\n"
                            "    ip TEXT NOT NULL,\n"
                            "    first_minute INTEGER NOT NULL,\n"
                            "    bytes_in INTEGER NOT NULL,\n"
                            "    bytes_out INTEGER NOT NULL,\n"
                            "    PRIMARY KEY (bucket, app, ip)\n"
                            ") WITHOUT ROWID";
            out[i].upsert =
                "INSERT INTO " + t +
                " (bucket, app, ip, first_minute, bytes_in, bytes_out) VALUES (?, ?, ?, ?, ?, ?)\n"
                "ON CONFLICT(bucket, app, ip) DO UPDATE SET\n"
                "    first_minute = MIN(first_minute, excluded.first_minute),\n"
                "    bytes_in = usage_add(bytes_in, excluded.bytes_in),\n"
                "    bytes_out = usage_add(bytes_out, excluded.bytes_out)";
            out[i].series =
                "SELECT visit_row(bucket, bytes_in, bytes_out) FROM " + t + " WHERE bucket >= ?";
            out[i].totals = "SELECT visit_row(first_minute, app, ip, bytes_in, bytes_out) FROM " +
                            t + " WHERE bucket >= ? AND bucket < ?";
            out[i].eraseBetween = "DELETE FROM " + t + " WHERE bucket >= ? AND bucket < ?";
            out[i].eraseAll = "DELETE FROM " + t;
        }
        return out;
    }();
    return sql;
}

constexpr qint64 longestRollup = UsageDatabase::rollupSeconds.back();

// usage_add(a, b): the saturating sum of two unsigned 64-bit counts held as signed integers.
void usageAdd(sqlite3_context* context, int, sqlite3_value** values) {
    const uint64_t a = static_cast<uint64_t>(sqlite3_value_int64(values[0]));
    const uint64_t b = static_cast<uint64_t>(sqlite3_value_int64(values[1]));
    sqlite3_result_int64(context, static_cast<int64_t>(saturatingAdd(a, b)));
}

std::string_view viewOf(const QByteArray& bytes) {
    return {bytes.constData(), static_cast<size_t>(bytes.size())};
}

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

qint64 ceilToMultiple(qint64 value, qint64 step) {
    const qint64 floor = floorToMultiple(value, step);
    return floor == value ? value : floor + step;
}

// Far enough from both ends that no block arithmetic overflows.
bool withinRollupRange(qint64 seconds) {
    constexpr qint64 limit = qint64(1) << 62;
    return seconds > -limit && seconds < limit;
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
    db_.exec("DROP TABLE IF EXISTS app_usage");
    db_.exec(createEndpointUsage);
    db_.exec(createHosts);
    db_.defineFunction("usage_add", 2, &usageAdd);
    path_ = path;
    rollupsValid_ = false;
    rollUpCutoff_ = nowSeconds - retentionSeconds;
    rollUpWait_ = rollUpSkip_ = 0;
    // Another process's lock or a full disk may not last: the writes try again. Pruning the
    // minutes alone here would mark the roll-ups stale, and they would have to be built whole.
    catchUpRollups();
    error_.clear();
    errorCode_ = SQLITE_OK;
    return true;
}

bool UsageDatabase::catchUpRollups() {
    if (!rollUpCutoff_) return true;
    if (rollUpSkip_ > 0) {
        --rollUpSkip_;
        return true;
    }
    if (!db_.exec("BEGIN IMMEDIATE")) {
        fail();
    } else if (pruneAndRollUp(*rollUpCutoff_) && (db_.exec("COMMIT") || fail())) {
        rollupsValid_ = true;
        rollUpCutoff_.reset();
        return true;
    } else {
        db_.exec("ROLLBACK");
    }
    if (firstTime(rollUpFailureLogged_))
        qCWarning(lcNetwork).noquote()
            << "Usage database" << path_ << "- pruning and summing the minutes failed:" << error_
            << "- ranges are read from the minutes until a later write manages it";
    // A lock is tried again at the next write, which meets it anyway; any other failure at
    // the 1st, 2nd, 4th, ... write after it, so that a lasting one costs a few attempts only.
    if (!failedOnLock()) {
        rollUpWait_ = rollUpWait_ == 0 ? 1 : std::min(rollUpWait_ * 2, 1 << 16);
        rollUpSkip_ = rollUpWait_ - 1;
    }
    return false;
}

bool UsageDatabase::pruneAndRollUp(qint64 cutoff) {
    const auto& sql = rollupSql();
    for (const RollupSql& level : sql)
        if (!db_.exec(level.create.c_str())) return fail();
    if (!db_.exec(createRollupState)) return fail();
    for (const char* trigger : createRollupTriggers)
        if (!db_.exec(trigger)) return fail();
    bool clean = false;
    {
        SqliteStatement state = db_.prepare(selectRollupState);
        if (!state.isValid()) return fail();
        const int rc = state.step();
        if (rc == SQLITE_ROW)
            clean = state.columnInt64(0) == rollupVersion && state.columnInt64(1) == 0;
        else if (rc != SQLITE_DONE)
            return fail();
    }
    SqliteStatement prune = db_.prepare(pruneMinutes);
    prune.bind(1, static_cast<int64_t>(cutoff));
    if (!prune.stepDone()) return fail();
    if (!clean) {
        const bool built = rebuildRollups(std::nullopt);
        // The sums of a whole history were many small blocks: hand their pages back.
        ::malloc_trim(0);
        if (!built) return false;
    } else if (db_.changes() > 0) {
        // Blocks wholly before the cutoff go; the one it cuts is summed again from what is left.
        const qint64 from = floorToMultiple(cutoff, longestRollup);
        for (const RollupSql& level : sql) {
            SqliteStatement erase = db_.prepare(level.eraseBetween.c_str());
            erase.bind(1, std::numeric_limits<int64_t>::min());
            erase.bind(2, static_cast<int64_t>(from));
            if (!erase.stepDone()) return fail();
        }
        if (!rebuildRollups(std::make_pair(from, from + longestRollup))) return false;
    }
    if (!db_.exec("DELETE FROM endpoint_usage_rollup")) return fail();
    SqliteStatement state =
        db_.prepare("INSERT INTO endpoint_usage_rollup (version, stale) VALUES (?, 0)");
    state.bind(1, rollupVersion);
    return state.stepDone() || fail();
}

bool UsageDatabase::rebuildRollups(std::optional<std::pair<qint64, qint64>> range) {
    const auto& sql = rollupSql();
    for (const RollupSql& level : sql) {
        SqliteStatement erase =
            db_.prepare(range ? level.eraseBetween.c_str() : level.eraseAll.c_str());
        if (range) {
            erase.bind(1, static_cast<int64_t>(range->first));
            erase.bind(2, static_cast<int64_t>(range->second));
        }
        if (!erase.stepDone()) return fail();
    }
    // The shortest blocks from the minutes; each longer one from the shorter ones inside it.
    PairSums pairs;
    struct Key {
        uint32_t pair;
        int64_t block;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const {
            return std::hash<uint64_t>()(static_cast<uint64_t>(k.block) * 0x9E3779B97F4A7C15ull ^
                                         k.pair);
        }
    };
    struct Sum {
        int64_t firstMinute;
        uint64_t in = 0;
        uint64_t out = 0;
    };
    using Blocks = std::unordered_map<Key, Sum, KeyHash>;
    Blocks shortest;
    auto add = [&](const SqliteRowValues& row) {
        const int64_t bucket = row.int64(0);
        const std::optional<std::string_view> app = row.bytes(1);
        const std::optional<std::string_view> ip = row.bytes(2);
        if (!app || !ip) return false;
        PairSums::Pair& pair = pairs.find(*app, *ip, bucket);
        const Key key{static_cast<uint32_t>(&pair - pairs.pairs().data()),
                      floorToMultiple(bucket, rollupSeconds[0])};
        auto [it, inserted] = shortest.try_emplace(key, Sum{bucket});
        Sum& sum = it->second;
        sum.firstMinute = std::min(sum.firstMinute, bucket);
        sum.in = saturatingAdd(sum.in, nonNegative(row.int64(3)));
        sum.out = saturatingAdd(sum.out, nonNegative(row.int64(4)));
        return true;
    };
    if (range) {
        if (!visitMinutes(range->first, range->second, add)) return fail();
    } else {
        SqliteStatement all = db_.prepare(scanAllMinutes);
        if (!db_.visitRows(all, add)) return fail();
    }
    const auto write = [&](size_t level, const Blocks& blocks) {
        std::vector<std::pair<Key, Sum>> rows(blocks.begin(), blocks.end());
        std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
            return a.first.block != b.first.block ? a.first.block < b.first.block
                                                  : a.first.pair < b.first.pair;
        });
        SqliteStatement upsert = db_.prepare(sql[level].upsert.c_str());
        for (const auto& [key, sum] : rows) {
            const PairSums::Pair& pair = pairs.pairs()[key.pair];
            upsert.reset();
            upsert.bind(1, key.block);
            upsert.bind(2, pairs.appOf(pair));
            upsert.bind(3, pairs.ipOf(pair));
            upsert.bind(4, sum.firstMinute);
            upsert.bind(5, static_cast<int64_t>(sum.in));
            upsert.bind(6, static_cast<int64_t>(sum.out));
            if (!upsert.stepDone()) return fail();
        }
        return true;
    };
    if (!write(0, shortest)) return false;
    Blocks shorter = std::move(shortest);
    for (size_t level = 1; level < rollupSeconds.size(); ++level) {
        Blocks longer;
        for (const auto& [key, sum] : shorter) {
            auto [it, inserted] = longer.try_emplace(
                {key.pair, floorToMultiple(key.block, rollupSeconds[level])}, sum);
            if (inserted) continue;
            Sum& into = it->second;
            into.firstMinute = std::min(into.firstMinute, sum.firstMinute);
            into.in = saturatingAdd(into.in, sum.in);
            into.out = saturatingAdd(into.out, sum.out);
        }
        if (!write(level, longer)) return false;
        shorter = std::move(longer);
    }
    return true;
}

bool UsageDatabase::rollupsClean() {
    if (!rollupsValid_) return false;
    SqliteStatement& state = kept(rollupState_, selectRollupStale);
    state.reset();
    const bool clean = state.stepRow() && state.columnInt64(0) == 0;
    state.reset();
    if (!clean) rollupsValid_ = false;
    return clean;
}

std::optional<UsageDatabase::MinuteValues> UsageDatabase::minuteValues(qint64 bucket,
                                                                       std::string_view app,
                                                                       std::string_view ip) {
    SqliteStatement& select = kept(minuteValues_, selectMinute);
    if (!select.isValid()) return std::nullopt;
    select.reset();
    select.bind(1, static_cast<int64_t>(bucket));
    select.bind(2, app);
    select.bind(3, ip);
    const int rc = select.step();
    std::optional<MinuteValues> values;
    if (rc == SQLITE_ROW)
        values =
            MinuteValues{nonNegative(select.columnInt64(0)), nonNegative(select.columnInt64(1))};
    else if (rc == SQLITE_DONE)
        values = MinuteValues{};
    select.reset();
    return values;
}

bool UsageDatabase::writeRollups(qint64 bucket, std::string_view app, std::string_view ip,
                                 uint64_t in, uint64_t out) {
    for (size_t level = 0; level < rollupSeconds.size(); ++level) {
        SqliteStatement& upsert = kept(rollups_[level].upsert, rollupSql()[level].upsert.c_str());
        if (!upsert.isValid()) return false;
        upsert.reset();
        upsert.bind(1, static_cast<int64_t>(floorToMultiple(bucket, rollupSeconds[level])));
        upsert.bind(2, app);
        upsert.bind(3, ip);
        upsert.bind(4, static_cast<int64_t>(bucket));
        upsert.bind(5, static_cast<int64_t>(in));
        upsert.bind(6, static_cast<int64_t>(out));
        const bool done = upsert.stepDone();
        upsert.reset();
        if (!done) return false;
    }
    return true;
}

template <class Visitor>
bool UsageDatabase::visitMinutes(qint64 from, qint64 to, Visitor& visitor) {
    SqliteStatement& scan = kept(minutesBetween_, scanMinutesBetween);
    if (!scan.isValid()) return false;
    scan.bind(1, static_cast<int64_t>(from));
    scan.bind(2, static_cast<int64_t>(to));
    return db_.visitRows(scan, visitor).has_value();
}

template <class Visitor>
bool UsageDatabase::visitRollups(int level, qint64 from, qint64 to, Visitor& visitor) {
    SqliteStatement& scan = kept(rollups_[level].totals, rollupSql()[level].totals.c_str());
    if (!scan.isValid()) return false;
    scan.bind(1, static_cast<int64_t>(from));
    scan.bind(2, static_cast<int64_t>(to));
    return db_.visitRows(scan, visitor).has_value();
}

bool UsageDatabase::fail() {
    error_ = db_.errorText();
    errorCode_ = db_.errorCode();
    if (error_.isEmpty()) error_ = QStringLiteral("unknown error");
    return false;
}

void UsageDatabase::close() {
    for (SqliteStatement* statement :
         {&usageUpsert_, &hostUpsert_, &hostOf_, &countSince_, &firstRowid_, &seriesFrom_,
          &seriesBefore_, &totalsFrom_, &totalsBefore_, &minuteValues_, &minutesBetween_,
          &rollupsClean_, &rollupState_})
        *statement = SqliteStatement();  // finalized, so the connection can close
    for (RollupStatements& level : rollups_) level = RollupStatements();
    rollupsValid_ = false;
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
    // Another connection's lock would hold this write back just the same.
    if (!catchUpRollups() && failedOnLock()) return false;
    // The write lock up front, so that a busy database is waited for (and fails) here.
    if (!db_.exec("BEGIN IMMEDIATE")) return fail();
    SqliteStatement& usage = kept(usageUpsert_, upsertUsage);
    SqliteStatement& host = usage.isValid() ? kept(hostUpsert_, upsertHost) : hostUpsert_;
    bool ok = (usage.isValid() && host.isValid()) || fail();
    // The roll-ups grow by what each minute row grew by, as its stored value reads back. A row
    // that read back smaller (a value no version of ours writes) leaves them stale, to be built
    // again at the next open.
    bool rolled = ok && rollupsClean();
    for (qsizetype i = 0; ok && i < deltas.size(); ++i) {
        const FlowDelta& delta = deltas[i];
        const QByteArray app = delta.app.toUtf8();
        const QByteArray ip = delta.ip.toUtf8();
        std::optional<MinuteValues> before;
        if (rolled) {
            before = minuteValues(bucket, viewOf(app), viewOf(ip));
            ok = before || fail();
        }
        // The upsert hands back the row as stored, so no second read is needed.
        MinuteValues after;
        if (ok) {
            usage.reset();
            usage.bind(1, static_cast<int64_t>(bucket));
            usage.bind(2, viewOf(app));
            usage.bind(3, viewOf(ip));
            usage.bind(4, clampToSigned(delta.inBytes));
            usage.bind(5, clampToSigned(delta.outBytes));
            ok = usage.step() == SQLITE_ROW;
            if (ok) after = {nonNegative(usage.columnInt64(0)), nonNegative(usage.columnInt64(1))};
            ok = (ok && usage.step() == SQLITE_DONE) || fail();
        }
        if (ok && rolled) {
            if (after.in < before->in || after.out < before->out)
                rolled = rollupsValid_ = false;
            else
                ok = writeRollups(bucket, viewOf(app), viewOf(ip), after.in - before->in,
                                  after.out - before->out) ||
                     fail();
        }
        if (ok && delta.host != delta.ip) {
            host.reset();
            host.bind(1, viewOf(ip));
            host.bind(2, delta.host);
            ok = host.stepDone() || fail();
        }
    }
    // Both statements are kept for the next sample, reset so that none holds the transaction.
    usage.reset();
    host.reset();
    // The triggers marked the roll-ups stale at the first minute written; they are not.
    if (ok && rolled) {
        SqliteStatement& clean = kept(rollupsClean_, markRollupsClean);
        clean.reset();
        ok = clean.stepDone() || fail();
        clean.reset();
    }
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
        if (!scanRange(series ? kept(seriesBefore_, scanSeriesBefore)
                              : kept(totalsBefore_, scanTotalsBefore)))
            return fail();
    }
    return true;
}

QList<UsageBucket> UsageDatabase::queryBuckets(qint64 step, qint64 start, qint64 end, bool* ok,
                                               Source source) {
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
        const auto sumOf = [&](int64_t bucket) {
            if (bucket != lastBucket) {
                lastBucket = bucket;
                // Integer division as SQLite does it, rounding towards zero.
                const int64_t key = bucket / step * step;
                lastSum = key < start || key > end
                              ? nullptr
                              : &sums[static_cast<size_t>((key - start) / step)];
            }
            return lastSum;
        };
        // The longest roll-up whose blocks each lie in one step. From 0 on, a block's step is
        // that of each of its minutes (below 0 SQLite's division rounds the other way).
        int level = -1;
        if (source == Source::best && start >= 0 && withinRollupRange(end))
            for (size_t i = 0; i < rollupSeconds.size(); ++i)
                if (step % rollupSeconds[i] == 0) level = static_cast<int>(i);
        if (level >= 0 && rollupsClean()) {
            auto add = [&](const SqliteRowValues& row) {
                ByteCounts* sum = sumOf(row.int64(0));
                if (!sum) return true;
                sum->inBytes = saturatingAdd(sum->inBytes, static_cast<uint64_t>(row.int64(1)));
                sum->outBytes = saturatingAdd(sum->outBytes, static_cast<uint64_t>(row.int64(2)));
                return true;
            };
            SqliteStatement& scan = kept(rollups_[level].series, rollupSql()[level].series.c_str());
            scan.bind(1, static_cast<int64_t>(start));
            read = scan.isValid() && db_.visitRows(scan, add).has_value();
            if (!read) fail();
        } else {
            auto add = [&](const SqliteRowValues& row) {
                const int64_t bucket = row.int64(0);
                if (bucket < start) return false;
                ByteCounts* sum = sumOf(bucket);
                if (!sum) return true;
                sum->inBytes = saturatingAdd(sum->inBytes, nonNegative(row.int64(1)));
                sum->outBytes = saturatingAdd(sum->outBytes, nonNegative(row.int64(2)));
                return true;
            };
            read = visitPeriod(start, Scan::series, add);
        }
        if (!read) std::fill(sums.begin(), sums.end(), ByteCounts{});  // no part of a series
    }
    if (ok) *ok = read;
    series.reserve(size);
    qint64 t = start;
    for (const ByteCounts& bytes : sums) {
        series.append(
            {t, QDateTime::fromSecsSinceEpoch(t, Qt::UTC), bytes.inBytes, bytes.outBytes});
        t += step;
    }
    return series;
}

QList<AppUsageTotal> UsageDatabase::queryAppTotals(qint64 sinceSeconds, bool* ok, Source source) {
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
        // A roll-up row counts as its pair's first minute in the block.
        auto addBlock = [&](const SqliteRowValues& row) {
            const std::optional<std::string_view> app = row.bytes(1);
            const std::optional<std::string_view> ip = row.bytes(2);
            if (!app || !ip) return true;
            PairSums::Pair& pair = found.find(*app, *ip, row.int64(0));
            pair.in = saturatingAdd(pair.in, static_cast<uint64_t>(row.int64(3)));
            pair.out = saturatingAdd(pair.out, static_cast<uint64_t>(row.int64(4)));
            return true;
        };
        bool read;
        if (source == Source::best && withinRollupRange(sinceSeconds) && rollupsClean()) {
            // The minutes up to the first half hour, the half hours up to the first three hours,
            // and so on; the longest blocks from there to the end, the future included.
            qint64 from = sinceSeconds;
            qint64 to = ceilToMultiple(from, rollupSeconds[0]);
            read = visitMinutes(from, to, add);
            for (size_t level = 0; read && level < rollupSeconds.size(); ++level) {
                from = to;
                to = level + 1 < rollupSeconds.size()
                         ? ceilToMultiple(from, rollupSeconds[level + 1])
                         : std::numeric_limits<int64_t>::max();
                read = visitRollups(static_cast<int>(level), from, to, addBlock);
            }
            if (!read) fail();
        } else {
            read = visitPeriod(sinceSeconds, Scan::totals, add);
        }
        if (!read) {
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
        std::stable_sort(endpoints.begin(), endpoints.end(),
                         [&](const EndpointUsageTotal& a, const EndpointUsageTotal& b) {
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

UsageDatabase::SeriesBounds UsageDatabase::seriesBounds(const QDateTime& since,
                                                        qint64 bucketSeconds,
                                                        const QDateTime& now) {
    const qint64 step = bucketSeconds > 60 ? bucketSeconds : 60;
    return {step, floorToMultiple(since.toMSecsSinceEpoch() / 1000, step),
            now.toMSecsSinceEpoch() / 1000};
}
