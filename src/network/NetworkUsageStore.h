#pragma once
// The per-application usage history. Every database operation runs, in order, on one worker
// thread that alone owns the connection; query results come back on the main thread.
#include "network/UsageDatabase.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

// What the history card says instead of an empty history: SQLite's text of why the last write
// or read failed; empty while that works.
struct UsageStoreHealth {
    QString recordingError;
    QString readingError;
    friend bool operator==(const UsageStoreHealth&, const UsageStoreHealth&) = default;
};

class NetworkUsageStore {
public:
    using Clock = std::function<QDateTime()>;
    struct Options {
        int busyTimeoutMs = 3000;  // for another process's lock, per statement
        qint64 retrySeconds = 10;  // between attempts on a database that failed
        int backlogMinutes = 10;   // unwritten minutes kept in memory, the newest
    };

    // Schedules the open (and prune) of the file at `databasePath` and returns at once.
    explicit NetworkUsageStore(QString databasePath, Clock clock = {});
    NetworkUsageStore(QString databasePath, Clock clock, Options options);
    // Lets queued jobs finish, then closes the database on the worker and joins it.
    ~NetworkUsageStore();
    NetworkUsageStore(const NetworkUsageStore&) = delete;
    NetworkUsageStore& operator=(const NetworkUsageStore&) = delete;

    // ~/.local/share/Pellmont/network-usage.sqlite (or under $XDG_DATA_HOME).
    static QString defaultPath();

    // Adds one sample's deltas into the minute of `at`; an empty list schedules nothing. What
    // the database does not accept stays in memory (the newest minutes) and is written with a
    // later sample once it does.
    void record(const QList<FlowDelta>& deltas, const QDateTime& at);
    // The gap-free series from `since` (aligned down to the step) to now. `completion` runs
    // once on the main thread, unless `receiver` has been destroyed by then.
    void loadBuckets(const QDateTime& since, qint64 bucketSeconds, QObject* receiver,
                     std::function<void(QList<UsageBucket>)> completion);
    // Per-application totals over the minutes at or after `since`, busiest first.
    void loadTotals(const QDateTime& since, QObject* receiver,
                    std::function<void(QList<AppUsageTotal>)> completion);

    // Any thread. Up to date once a completion of a job scheduled after the failure has run.
    UsageStoreHealth health() const;

    // Writes what is still in memory (through the connection that is open, if one is) and closes
    // the file with its log folded in, after the jobs queued before; returns once that is done.
    // The program calls it when it quits. A later operation opens the file again.
    void close();

private:
    class Worker;
    QDateTime now() const;
    qint64 nowSeconds() const;
    // Worker only, as is everything below `database_`.
    bool ensureOpen();
    // Writes the minutes kept in memory; `closing` writes them only through an open connection.
    void flush(bool closing);
    void closeDatabase();
    // Keeps what the last write or read left in `field`, logging a change.
    void note(QString UsageStoreHealth::*field, const char* what, bool ok);

    Clock clock_;
    Options options_;
    QString path_;
    std::unique_ptr<Worker> worker_;
    mutable std::mutex healthMutex_;
    UsageStoreHealth health_;

    UsageDatabase database_;
    qint64 nextOpen_ = 0;      // no reopen before this time after a failed open
    qint64 nextWrite_ = 0;     // no write before this time after a failed write
    bool retryFresh_ = false;  // the next write opens the file afresh
    // Minutes not yet written: bucket -> the (application, address) sums of that minute.
    std::map<qint64, QHash<NetworkMonitor::FlowKey, FlowDelta>> pending_;
    bool droppedLogged_ = false;
};
