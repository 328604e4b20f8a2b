#include "network/NetworkMonitor.h"

#include "platform/PeriodicLoop.h"

NetworkMonitor::NetworkMonitor(QObject* parent) : QObject(parent) {}

void NetworkMonitor::startMonitoring() {
    if (monitoringTask_) return;
    monitoringTask_ = new PeriodicLoop(std::chrono::seconds(1), [this] { sample(); }, this);
    monitoringTask_->start();
    Q_EMIT monitoringTaskChanged();
}

void NetworkMonitor::stopMonitoring() {
    if (!monitoringTask_) return;
    monitoringTask_->cancel();
    monitoringTask_->deleteLater();
    monitoringTask_ = nullptr;
    Q_EMIT monitoringTaskChanged();
}

void NetworkMonitor::sample() {}
