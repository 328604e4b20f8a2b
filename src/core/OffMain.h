#pragma once
// Blocking work off the main thread, with the result applied back on the main thread.
#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include <type_traits>
#include <utility>

namespace OffMain {

// Runs `work` on `pool`, then `apply(result)` on the main thread, but only
// while `context` still exists there (the check is made on the main thread, so a context that
// is destroyed in the meantime simply never hears of the result).
template <class Work, class Apply>
void run(QObject* context, QThreadPool* pool, Work work, Apply apply) {
    QPointer<QObject> guard(context);
    pool->start([guard, work = std::move(work), apply = std::move(apply)]() mutable {
        auto result = work();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, apply = std::move(apply), result = std::move(result)]() mutable {
                if (guard) apply(std::move(result));
            },
            Qt::QueuedConnection);
    });
}

// The same on the global thread pool.
template <class Work, class Apply>
void run(QObject* context, Work work, Apply apply) {
    run(context, QThreadPool::globalInstance(), std::move(work), std::move(apply));
}

}  // namespace OffMain
