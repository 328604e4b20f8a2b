#include "monitors/DiskMonitor.h"

#include "platform/PeriodicLoop.h"

DiskMonitor::DiskMonitor(QObject* parent) : QObject(parent) {}
DiskMonitor::~DiskMonitor() = default;

void DiskMonitor::startMonitoring() {
    if (monitoringTask_) return;
    monitoringTask_ = new PeriodicLoop(std::chrono::seconds(1), [this] { sample(); }, this);
    monitoringTask_->start();
    Q_EMIT monitoringTaskChanged();
}

void DiskMonitor::stopMonitoring() {
    if (!monitoringTask_) return;
    monitoringTask_->cancel();
    monitoringTask_->deleteLater();
    monitoringTask_ = nullptr;
    Q_EMIT monitoringTaskChanged();
}

void DiskMonitor::sample() {}
