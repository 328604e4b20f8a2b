#include "monitors/MemoryMonitor.h"

#include "platform/PeriodicLoop.h"

MemoryMonitor::MemoryMonitor(QObject* parent) : QObject(parent) {}
MemoryMonitor::~MemoryMonitor() = default;

void MemoryMonitor::startMonitoring() {
    if (monitoringTask_) return;
    monitoringTask_ = new PeriodicLoop(std::chrono::seconds(1), [this] { sample(); }, this);
    monitoringTask_->start();
    Q_EMIT monitoringTaskChanged();
}

void MemoryMonitor::stopMonitoring() {
    if (!monitoringTask_) return;
    monitoringTask_->cancel();
    monitoringTask_->deleteLater();
    monitoringTask_ = nullptr;
    Q_EMIT monitoringTaskChanged();
}

void MemoryMonitor::sample() {}
