#include "network/NetworkMonitoringService.h"

NetworkMonitoringService::NetworkMonitoringService(QObject* parent)
    : DemandFlags(parent), monitor_(new NetworkMonitor(this)) {}

void NetworkMonitoringService::setRecordingActive(bool value) {
    if (recordingActive_ == value) return;
    recordingActive_ = value;
    Q_EMIT recordingActiveChanged(value);
}

void NetworkMonitoringService::updateMonitoring() {
    if (anyActive() || recordingActive_)
        monitor_->startMonitoring();
    else
        monitor_->stopMonitoring();
}
