#include "monitors/DiskMonitoringService.h"

DiskMonitoringService::DiskMonitoringService(QObject* parent)
    : DemandFlags(parent), monitor_(new DiskMonitor(this)) {}

void DiskMonitoringService::updateMonitoring() {
    if (anyActive())
        monitor_->startMonitoring();
    else
        monitor_->stopMonitoring();
}
