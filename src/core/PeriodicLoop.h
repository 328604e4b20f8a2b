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
    // Work that finishes later (e.g. after an off-main job): it gets a `done` callback, to be
    // called on the main thread once the result is applied; the next run is armed `interval`
    // after that call, so runs never overlap. A `done` from before a cancel() is ignored.
    using AsyncWork = std::function<void(std::function<void()> done)>;
    PeriodicLoop(std::chrono::milliseconds interval, Work work, QObject* parent = nullptr);
    PeriodicLoop(std::chrono::milliseconds interval, AsyncWork work, QObject* parent = nullptr);

    // Starts the loop; the first run is queued on the event loop, not made inside start().
    void start();
    // Cancels the loop: no run takes place after cancel() returns.
    void cancel();
    bool isRunning() const { return running_; }

    std::chrono::milliseconds interval() const { return interval_; }
    // Takes effect at the next sleep; a running loop is not restarted.
    void setInterval(std::chrono::milliseconds interval) { interval_ = interval; }

private:
    void fire();
    void rearm(unsigned generation);

    std::chrono::milliseconds interval_;
    Work work_;
    AsyncWork asyncWork_;
    unsigned generation_ = 0;
    QTimer timer_;
    bool running_ = false;
    bool cancelled_ = false;
};
