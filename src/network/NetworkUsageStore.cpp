#include "network/NetworkUsageStore.h"

#include "core/Paths.h"
#include "core/Saturating.h"
#include "core/Logging.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

// A serial queue: one thread running jobs in the order they were scheduled.
class NetworkUsageStore::Worker {
public:
    Worker() : thread_([this] { loop(); }) {}

    // The flag is set under the mutex so that the thread cannot miss it between testing its
    // condition and going to sleep. The join returns only after the queued jobs have run, so
    // whatever they use must still exist.
    ~Worker() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

    void schedule(std::function<void()> job) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        wake_.notify_one();
    }

private:
    void loop() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                if (jobs_.empty()) return;  // stopping, and everything queued has run
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            // Runs with the mutex released, so a slow database job does not hold up callers of
            // schedule().
            job();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    // Declared last: the thread starts in the constructor and at once uses the members above,
    // which must be initialised by then.
    std::thread thread_;
};

namespace {

// Hands `value` to `completion` on the main thread while the receiver (if one was given) lives;
// the receiver is checked there, where it is destroyed.
template <class T>
void deliver(bool guarded, QPointer<QObject> guard, std::function<void(T)> completion, T value) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !completion) return;
    QMetaObject::invokeMethod(
        app,
        [guarded, guard, completion = std::move(completion), value = std::move(value)]() mutable {
            if (guarded && !guard) return;
            completion(std::move(value));
        },
        Qt::QueuedConnection);
}

}  // namespace

NetworkUsageStore::NetworkUsageStore(QString databasePath, Clock clock)
    : NetworkUsageStore(std::move(databasePath), std::move(clock), Options{}) {}

NetworkUsageStore::NetworkUsageStore(QString databasePath, Clock clock, Options options)
    : clock_(std::move(clock)),
      options_(options),
      path_(std::move(databasePath)),
      worker_(std::make_unique<Worker>()) {
    // Opening is the first job, so the constructor does not wait for the disk and later jobs find
    // the attempt already made.
    worker_->schedule([this] {
        if (!ensureOpen()) note(&UsageStoreHealth::readingError, "reading", false);
    });
}

NetworkUsageStore::~NetworkUsageStore() {
    worker_->schedule([this] { closeDatabase(); });
    worker_.reset();  // runs what is queued, then joins
}

// Blocks until all earlier jobs and the closing have run, which is why the job may refer to the
// local promise. Calling it from a job would wait forever. A later job can open the database again
// through ensureOpen().
void NetworkUsageStore::close() {
    std::promise<void> closed;
    worker_->schedule([this, &closed] {
        closeDatabase();
        closed.set_value();
    });
    closed.get_future().wait();
}

void NetworkUsageStore::closeDatabase() {
    flush(true);
    database_.close();
}

QString NetworkUsageStore::defaultPath() {
    return Paths::dataDirectory() + QStringLiteral("/network-usage.sqlite");
}

// Runs on the caller's thread in loadBuckets() and on the worker in jobs, so a supplied clock must
// allow both.
QDateTime NetworkUsageStore::now() const {
    return clock_ ? clock_() : QDateTime::currentDateTimeUtc();
}

qint64 NetworkUsageStore::nowSeconds() const { return now().toMSecsSinceEpoch() / 1000; }

UsageStoreHealth NetworkUsageStore::health() const {
    std::lock_guard lock(healthMutex_);
    return health_;
}

// Returns whether a connection is open, opening one if needed. A failed open starts a pause: with
// retrySeconds at 30, a failure at second 100 makes calls before 130 return false without trying.
bool NetworkUsageStore::ensureOpen() {
    // A file moved away or restored from a backup would otherwise go on receiving the writes
    // that belong to the file at the path.
    if (database_.isOpen() && !database_.namesOpenFile()) {
        qCInfo(lcNetwork).noquote()
            << "Usage database" << path_ << "- the path names another file now; opening that";
        database_.close();
    }
    if (database_.isOpen()) return true;
    const qint64 t = nowSeconds();
    if (t < nextOpen_) return false;
    if (database_.open(path_, t, options_.busyTimeoutMs)) return true;
    nextOpen_ = t + options_.retrySeconds;
    return false;
}

// `field` picks the reading or the recording text, so each keeps its own state; empty means
// working. It must run on the worker, as it reads the connection's last error.
void NetworkUsageStore::note(QString UsageStoreHealth::*field, const char* what, bool ok) {
    const QString error = ok ? QString() : database_.error();
    std::lock_guard lock(healthMutex_);
    QString& current = health_.*field;
    if (current == error) return;
    // Once per failure, not at every retry; a recovery is worth a line too.
    if (!error.isEmpty())
        qCWarning(lcNetwork).noquote()
            << "Usage database" << path_ << "-" << what << "failed:" << error;
    else
        qCInfo(lcNetwork).noquote() << "Usage database" << path_ << "-" << what << "works again";
    current = error;
}

void NetworkUsageStore::flush(bool closing) {
    if (pending_.empty()) return;
    const qint64 t = nowSeconds();
    bool ok;
    if (closing) {
        // One last attempt, through the connection that is open: opening the file (and summing
        // its minutes) is no work for a program that is quitting.
        ok = database_.isOpen() && database_.namesOpenFile();
        if (!ok) {
            qCWarning(lcNetwork).noquote()
                << "Usage database" << path_ << "- closed with" << pending_.size()
                << "unwritten minutes: no connection to the file was open";
            pending_.clear();
            return;
        }
    } else {
        // A busy database makes each attempt wait for its lock: retry now and then, not per
        // sample.
        if (t < nextWrite_) return;
        if (retryFresh_) database_.close();  // also one a query opened since
        retryFresh_ = false;
        ok = ensureOpen();
    }
    while (ok && !pending_.empty()) {
        const auto oldest = pending_.begin();
        ok = database_.writeDeltas(oldest->second.values(), oldest->first);
        if (ok) pending_.erase(oldest);
    }
    if (!ok) {
        nextWrite_ = t + options_.retrySeconds;
        // A connection SQLite opened read-only stays so after the file system can be written
        // again; only another connection's lock is not cured by opening afresh.
        retryFresh_ = !database_.failedOnLock();
    }
    note(&UsageStoreHealth::recordingError, "recording", ok);
}

void NetworkUsageStore::record(const QList<FlowDelta>& deltas, const QDateTime& at) {
    if (deltas.isEmpty()) return;
    const qint64 bucket = UsageDatabase::bucketOf(at);
    worker_->schedule([this, deltas, bucket] {
        // A successful flush empties the map, so one minute usually reaches writeDeltas() in
        // several parts, each holding just the bytes since the last write. While writes fail,
        // samples add up here instead: 100 and then 50 bytes for the same application and address
        // become one entry of 150.
        QHash<NetworkMonitor::FlowKey, FlowDelta>& minute = pending_[bucket];
        for (const FlowDelta& delta : deltas) {
            const auto it = minute.find({delta.app, delta.ip});
            if (it == minute.end()) {
                minute.insert({delta.app, delta.ip}, delta);
                continue;
            }
            // The newest name wins, because early samples carry the bare address until its lookup
            // finishes.
            it->host = delta.host;
            it->inBytes = saturatingAdd(it->inBytes, delta.inBytes);
            it->outBytes = saturatingAdd(it->outBytes, delta.outBytes);
        }
        // Bounds memory during a long failure. With backlogMinutes at 2, a third pending minute
        // pushes out the earliest.
        while (pending_.size() > static_cast<size_t>(options_.backlogMinutes)) {
            if (!droppedLogged_)
                qCWarning(lcNetwork).noquote()
                    << "Usage database" << path_
                    << "- still failing; the oldest unwritten minutes are dropped";
            droppedLogged_ = true;
            pending_.erase(pending_.begin());
        }
        flush(false);
        // An emptied backlog ends the failure, so the next one that drops minutes is logged again.
        if (pending_.empty()) droppedLogged_ = false;
    });
}

void NetworkUsageStore::loadBuckets(const QDateTime& since, qint64 bucketSeconds, QObject* receiver,
                                    std::function<void(QList<UsageBucket>)> completion) {
    // The range is fixed at the time of the call, however long the job then waits in the queue.
    const UsageDatabase::SeriesBounds bounds =
        UsageDatabase::seriesBounds(since, bucketSeconds, now());
    QPointer<QObject> guard(receiver);
    worker_->schedule([this, bounds, guard, guarded = receiver != nullptr,
                       completion = std::move(completion)]() mutable {
        // The result is not needed here: `ok` starts false and the query reports through it, and
        // the completion is delivered even after a failure.
        ensureOpen();
        bool ok = false;
        QList<UsageBucket> series =
            database_.queryBuckets(bounds.step, bounds.start, bounds.end, &ok);
        note(&UsageStoreHealth::readingError, "reading", ok);
        deliver(guarded, guard, std::move(completion), std::move(series));
    });
}

// Samples recorded before this call have had their turn in the queue, but minutes still pending
// after a failed write are not in the totals, which come from the database alone.
void NetworkUsageStore::loadTotals(const QDateTime& since, QObject* receiver,
                                   std::function<void(QList<AppUsageTotal>)> completion) {
    const qint64 sinceSeconds = since.toMSecsSinceEpoch() / 1000;
    QPointer<QObject> guard(receiver);
    worker_->schedule([this, sinceSeconds, guard, guarded = receiver != nullptr,
                       completion = std::move(completion)]() mutable {
        ensureOpen();
        bool ok = false;
        QList<AppUsageTotal> totals = database_.queryAppTotals(sinceSeconds, &ok);
        note(&UsageStoreHealth::readingError, "reading", ok);
        deliver(guarded, guard, std::move(completion), std::move(totals));
    });
}
