#include "network/NetworkUsageStore.h"

#include "core/Paths.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// A serial queue: one thread running jobs in the order they were scheduled.
class NetworkUsageStore::Worker {
public:
    Worker() : thread_([this] { loop(); }) {}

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
            job();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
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
    : clock_(std::move(clock)), worker_(std::make_unique<Worker>()) {
    worker_->schedule([this, path = std::move(databasePath)] {
        database_.open(path, now().toMSecsSinceEpoch() / 1000);
    });
}

NetworkUsageStore::~NetworkUsageStore() {
    worker_->schedule([this] { database_.close(); });
    worker_.reset();  // runs what is queued, then joins
}

QString NetworkUsageStore::defaultPath() {
    return Paths::dataDirectory() + QStringLiteral("/network-usage.sqlite");
}

QDateTime NetworkUsageStore::now() const {
    return clock_ ? clock_() : QDateTime::currentDateTimeUtc();
}

void NetworkUsageStore::record(const QList<FlowDelta>& deltas, const QDateTime& at) {
    if (deltas.isEmpty()) return;
    const qint64 bucket = UsageDatabase::bucketOf(at);
    worker_->schedule([this, deltas, bucket] { database_.writeDeltas(deltas, bucket); });
}

void NetworkUsageStore::loadBuckets(const QDateTime& since, qint64 bucketSeconds, QObject* receiver,
                                    std::function<void(QList<UsageBucket>)> completion) {
    const UsageDatabase::SeriesBounds bounds = UsageDatabase::seriesBounds(since, bucketSeconds, now());
    QPointer<QObject> guard(receiver);
    worker_->schedule([this, bounds, guard, guarded = receiver != nullptr,
                       completion = std::move(completion)]() mutable {
        QList<UsageBucket> series = database_.queryBuckets(bounds.step, bounds.start, bounds.end);
        deliver(guarded, guard, std::move(completion), std::move(series));
    });
}

void NetworkUsageStore::loadTotals(const QDateTime& since, QObject* receiver,
                                   std::function<void(QList<AppUsageTotal>)> completion) {
    const qint64 sinceSeconds = since.toMSecsSinceEpoch() / 1000;
    QPointer<QObject> guard(receiver);
    worker_->schedule([this, sinceSeconds, guard, guarded = receiver != nullptr,
                       completion = std::move(completion)]() mutable {
        QList<AppUsageTotal> totals = database_.queryAppTotals(sinceSeconds);
        deliver(guarded, guard, std::move(completion), std::move(totals));
    });
}
