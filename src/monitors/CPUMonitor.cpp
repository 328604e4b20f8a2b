#include "monitors/CPUMonitor.h"

#include "platform/PeriodicLoop.h"

CPUMonitor::CPUMonitor(QObject* parent) : QObject(parent) {}
CPUMonitor::~CPUMonitor() = default;

void CPUMonitor::startMonitoring() {
    if (monitoringTask_) return;
    monitoringTask_ = new PeriodicLoop(std::chrono::seconds(1), [this] { sample(); }, this);
    monitoringTask_->start();
    Q_EMIT monitoringTaskChanged();
}

void CPUMonitor::stopMonitoring() {
    if (!monitoringTask_) return;
    monitoringTask_->cancel();
    monitoringTask_->deleteLater();
    monitoringTask_ = nullptr;
    Q_EMIT monitoringTaskChanged();
}

void CPUMonitor::sample() {}
