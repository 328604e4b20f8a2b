#pragma once
// The usage database itself: schema, pruning, writes and queries, all synchronous. Only the
// usage store's worker thread uses it in the program.
#include "network/NetworkMonitor.h"
#include "network/SqliteDatabase.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

struct UsageBucket {
    qint64 id = 0;  // start of the step, whole seconds since 1970
    QDateTime start;
    uint64_t bytesIn = 0;
    uint64_t bytesOut = 0;
    friend bool operator==(const UsageBucket&, const UsageBucket&) = default;
};

struct EndpointUsageTotal {
    QString id;  // equal to ip
    QString ip;
    QString host;  // from hosts, or ip itself
    uint64_t bytesIn = 0;
    uint64_t bytesOut = 0;
    friend bool operator==(const EndpointUsageTotal&, const EndpointUsageTotal&) = default;
};

struct AppUsageTotal {
    QString id;  // equal to name
    QString name;
    uint64_t bytesIn = 0;  // over all the application's addresses, also those not listed
    uint64_t bytesOut = 0;
    QList<EndpointUsageTotal> endpoints;  // busiest first, at most 12
    friend bool operator==(const AppUsageTotal&, const AppUsageTotal&) = default;
};

class UsageDatabase {
public:
    static constexpr qint64 retentionSeconds = 7'776'000;  // 90 days
    static constexpr int endpointLimit = 12;

    // Creates the folder (mode 0700), opens the file, sets WAL mode, drops the old app_usage
    // table, creates the tables and deletes rows older than 90 days before `nowSeconds`. False,
    // with no connection, when the file cannot be read as a database; nothing then touches it.
    // Every statement waits up to `busyTimeoutMs` for another process's lock.
    bool open(const QString& path, qint64 nowSeconds, int busyTimeoutMs = 0);
    // Folds the write-ahead log into the file and empties it, then closes the connection.
    void close();
    bool isOpen() const { return db_.isOpen(); }
    // False once the path names another file than the open one, or none.
    bool namesOpenFile() const { return db_.namesOpenFile(); }
    // SQLite's text for the last failure of open, a write or a query.
    const QString& error() const { return error_; }
    // Whether that failure was another connection's lock, which a fresh connection would meet too.
    bool failedOnLock() const { return errorCode_ == SQLITE_BUSY || errorCode_ == SQLITE_LOCKED; }

    // Adds the deltas into the rows of `bucket` in one transaction; false when nothing was
    // written.
    bool writeDeltas(const QList<FlowDelta>& deltas, qint64 bucket);

    // The minutes are also kept summed per half hour, three hours and twelve hours, in tables
    // beside the minute table, written with each minute, so that a long range reads a few
    // thousand rows instead of every minute. The answers are those of the minutes, to the
    // byte and in the same order. `minutes` reads the minute table alone.
    enum class Source { best, minutes };
    static constexpr std::array<qint64, 3> rollupSeconds = {1800, 10800, 43200};
    // False while the roll-ups cannot be trusted (they could not be built or kept up); the
    // queries then read the minutes. When the open could not prune and sum the minutes, the
    // writes try it again; after another writer's change, the next open builds them again.
    bool hasRollups() const { return rollupsValid_; }

    // The gap-free series start, start + step, ... up to end; `ok`, when given, tells whether
    // the rows could be read (the series is then all zeros).
    QList<UsageBucket> queryBuckets(qint64 step, qint64 start, qint64 end, bool* ok = nullptr,
                                    Source source = Source::best);
    // Per-application totals over buckets at or after `sinceSeconds`, busiest first.
    QList<AppUsageTotal> queryAppTotals(qint64 sinceSeconds, bool* ok = nullptr,
                                        Source source = Source::best);

    // The one-minute bucket of a sample time.
    static qint64 bucketOf(const QDateTime& at);
    struct SeriesBounds {
        qint64 step;
        qint64 start;
        qint64 end;
    };
    static SeriesBounds seriesBounds(const QDateTime& since, qint64 bucketSeconds,
                                     const QDateTime& now);

private:
    // Prepares `sql` into `statement` unless it already holds it; statements are kept for the
    // connection's life and finalized at close.
    SqliteStatement& kept(SqliteStatement& statement, const char* sql);
    // Hands `visitor` every row whose bucket is at or after `since` (and perhaps some before it,
    // which it does not take), with the columns that `scan` names.
    enum class Scan { series, totals };
    template <class Visitor>
    bool visitPeriod(qint64 since, Scan scan, Visitor& visitor);

    bool fail();  // keeps SQLite's text of what just failed

    // The open's prune and roll-up in a transaction of their own, while it has not succeeded
    // since the open; false when it was tried and failed (the error kept, logged once).
    bool catchUpRollups();
    // Inside that transaction: prunes, and builds or trims the roll-ups. Both keep the error
    // of what failed.
    bool pruneAndRollUp(qint64 cutoff);
    // Sums the minutes of [from, to) (all of them without a range) into the roll-ups, whose
    // rows there are replaced; the bounds are multiples of the longest roll-up.
    bool rebuildRollups(std::optional<std::pair<qint64, qint64>> range);
    bool writeRollups(qint64 bucket, std::string_view app, std::string_view ip, uint64_t in,
                      uint64_t out);
    struct MinuteValues {
        uint64_t in = 0;
        uint64_t out = 0;
    };
    // True while the roll-ups are ours and up to date; another writer of the file (an older
    // version, say) marks them stale, and from then on only the minutes are read.
    bool rollupsClean();
    std::optional<MinuteValues> minuteValues(qint64 bucket, std::string_view app,
                                             std::string_view ip);
    template <class Visitor>
    bool visitRollups(int level, qint64 from, qint64 to, Visitor& visitor);
    template <class Visitor>
    bool visitMinutes(qint64 from, qint64 to, Visitor& visitor);

    SqliteDatabase db_;
    QString error_;
    int errorCode_ = SQLITE_OK;
    SqliteStatement usageUpsert_;
    SqliteStatement hostUpsert_;
    SqliteStatement hostOf_;
    SqliteStatement countSince_;
    SqliteStatement firstRowid_;
    SqliteStatement seriesFrom_;
    SqliteStatement seriesBefore_;
    SqliteStatement totalsFrom_;
    SqliteStatement totalsBefore_;
    SqliteStatement minuteValues_;
    SqliteStatement minutesBetween_;
    SqliteStatement rollupsClean_;
    SqliteStatement rollupState_;
    struct RollupStatements {
        SqliteStatement upsert;
        SqliteStatement series;
        SqliteStatement totals;
    };
    std::array<RollupStatements, rollupSeconds.size()> rollups_;
    bool rollupsValid_ = false;
    QString path_;
    std::optional<qint64> rollUpCutoff_;  // the open's prune cutoff, while still to be done
    int rollUpWait_ = 0;                  // writes between the last two attempts
    int rollUpSkip_ = 0;                  // writes left before the next attempt
    std::atomic<bool> rollUpFailureLogged_ = false;
};
