#include "platform/PeriodicLoop.h"

PeriodicLoop::PeriodicLoop(std::chrono::milliseconds interval, Work work, QObject* parent)
    : QObject(parent), interval_(interval), work_(std::move(work)) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &PeriodicLoop::fire);
}

void PeriodicLoop::start() {
    if (running_) return;
    running_ = true;
    cancelled_ = false;
    timer_.start(0);
}

void PeriodicLoop::cancel() {
    running_ = false;
    cancelled_ = true;
    timer_.stop();
}

void PeriodicLoop::fire() {
    if (!running_) return;
    work_();
    // The work may have cancelled the loop (or destroyed its owner's state); check again.
    if (running_) timer_.start(interval_);
}
