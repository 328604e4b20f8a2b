#pragma once
// The per-application usage history. Every database operation runs, in order, on one worker
// thread that alone owns the connection; query results come back on the main thread.
#include "network/UsageDatabase.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class NetworkUsageStore {
public:
    using Clock = std::function<QDateTime()>;

    // Schedules the open (and prune) of the file at `databasePath` and returns at once.
    explicit NetworkUsageStore(QString databasePath, Clock clock = {});
    // Lets queued jobs finish, then closes the database on the worker and joins it.
    ~NetworkUsageStore();
    NetworkUsageStore(const NetworkUsageStore&) = delete;
    NetworkUsageStore& operator=(const NetworkUsageStore&) = delete;

    // ~/.local/share/Pellmont/network-usage.sqlite (or under $XDG_DATA_HOME).
    static QString defaultPath();

    // Adds one sample's deltas into the minute of `at`; an empty list schedules nothing.
    void record(const QList<FlowDelta>& deltas, const QDateTime& at);
    // The gap-free series from `since` (aligned down to the step) to now. `completion` runs
    // once on the main thread, unless `receiver` has been destroyed by then.
    void loadBuckets(const QDateTime& since, qint64 bucketSeconds, QObject* receiver,
                     std::function<void(QList<UsageBucket>)> completion);
    // Per-application totals over the minutes at or after `since`, busiest first.
    void loadTotals(const QDateTime& since, QObject* receiver,
                    std::function<void(QList<AppUsageTotal>)> completion);

private:
    class Worker;
    QDateTime now() const;

    Clock clock_;
    std::unique_ptr<Worker> worker_;
    UsageDatabase database_;  // touched only by jobs on the worker
};
