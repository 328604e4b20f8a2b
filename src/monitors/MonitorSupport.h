#pragma once
// Small rules shared by the load monitors.
#include <QList>
#include <QObject>

#include <chrono>
#include <cstdint>

#include "core/PeriodicLoop.h"

// Stores a published value and announces it only when it differs.
template <class Owner, class T>
void setIfChanged(Owner* owner, T& field, const T& value, void (Owner::*changed)()) {
    if (field == value) return;
    field = value;
    Q_EMIT(owner->*changed)();
}

// Limits a share first to at most 100, then to at least 0.
inline double clampPercent(double v) {
    if (v > 100) v = 100;
    if (v < 0) v = 0;
    return v;
}

// Appends a history point with the next id (0 for the first ever) and drops the oldest
// beyond `limit`. Ids are never reused.
template <class Point>
void appendHistoryPoint(QList<Point>& history, Point point, int limit) {
    point.id = history.isEmpty() ? 0 : history.last().id + 1;
    history.append(point);
    while (history.size() > limit) history.removeFirst();
}

// Creates and starts a loop in an empty task field, announcing it; a running loop is kept.
template <class Owner, class Work>
void startLoop(Owner* owner, PeriodicLoop*& task, std::chrono::milliseconds interval, Work work,
               void (Owner::*changed)()) {
    if (task) return;
    task = new PeriodicLoop(interval, std::move(work), owner);
    task->start();
    Q_EMIT(owner->*changed)();
}

// Cancels a running loop and stores absence, announcing it; an empty field stays untouched.
template <class Owner>
void stopLoop(Owner* owner, PeriodicLoop*& task, void (Owner::*changed)()) {
    if (!task) return;
    task->cancel();
    task->deleteLater();
    task = nullptr;
    Q_EMIT(owner->*changed)();
}
