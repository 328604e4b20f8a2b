/*
 * Alternates one run of the work with one single-shot sleep on the same timer. start() arms that
 * timer at zero and fire() runs the work; the next sleep is then armed by fire() itself, or by
 * rearm() once asynchronous work reports done.
 */
#include "core/PeriodicLoop.h"

#include <QPointer>

PeriodicLoop::PeriodicLoop(std::chrono::milliseconds interval, Work work, QObject* parent)
    : QObject(parent), interval_(interval), work_(std::move(work)) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &PeriodicLoop::fire);
}

PeriodicLoop::PeriodicLoop(std::chrono::milliseconds interval, AsyncWork work, QObject* parent)
    : PeriodicLoop(interval, Work{}, parent) {
    asyncWork_ = std::move(work);
}

void PeriodicLoop::start() {
    if (running_) return;
    running_ = true;
    cancelled_ = false;
    timer_.start(0);
}

void PeriodicLoop::cancel() {
    ++generation_;
    running_ = false;
    cancelled_ = true;
    timer_.stop();
}

void PeriodicLoop::fire() {
    if (!running_) return;
    if (asyncWork_) {
        // The first run takes number 1 and a cancel() makes it 2, so a late done carrying 1 arms
        // nothing, even after a new start().
        const unsigned generation = ++generation_;
        QPointer<PeriodicLoop> self(this);
        asyncWork_([self, generation] {
            if (self) self->rearm(generation);
        });
        return;
    }
    work_();
    // The work may have cancelled the loop (or destroyed its owner's state); check again.
    if (running_) timer_.start(interval_);
}

void PeriodicLoop::rearm(unsigned generation) {
    if (running_ && generation == generation_) timer_.start(interval_);
}
