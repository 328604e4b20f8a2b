#pragma once
// A cancellable periodic loop on the main thread: the work runs as soon as the loop starts,
// then again `interval` after the previous work finished (a single-shot precise timer re-armed
// after each run, so the period is the interval plus the work's own time).
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

class PeriodicLoop : public QObject {
    Q_OBJECT
public:
    using Work = std::function<void()>;
    PeriodicLoop(std::chrono::milliseconds interval, Work work, QObject* parent = nullptr);

    // Starts the loop; the first run is queued on the event loop, not made inside start().
    void start();
    // Cancels the loop: no run takes place after cancel() returns.
    void cancel();
    bool isRunning() const { return running_; }
    bool isCancelled() const { return cancelled_; }

    std::chrono::milliseconds interval() const { return interval_; }
    // Takes effect at the next sleep; a running loop is not restarted.
    void setInterval(std::chrono::milliseconds interval) { interval_ = interval; }

private:
    void fire();

    std::chrono::milliseconds interval_;
    Work work_;
    QTimer timer_;
    bool running_ = false;
    bool cancelled_ = false;
};
