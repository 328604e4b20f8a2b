#pragma once
// Shared helpers for tests.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>

#include <chrono>
#include <functional>

namespace TestSupport {

inline QString fixture(const QString& relative) {
    return QStringLiteral(PELLMONT_FIXTURES) + QLatin1Char('/') + relative;
}

// Runs the event loop until `condition` holds or `timeout` passes; returns the condition.
inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeout.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Runs the event loop for the given time.
inline void spin(std::chrono::milliseconds duration) {
    waitUntil([] { return false; }, duration);
}

}  // namespace TestSupport
