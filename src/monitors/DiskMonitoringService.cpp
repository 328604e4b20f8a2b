/*
 * Owns the disk monitor as a Qt child and switches its sampling loop by the demand flags.
 */
#include "monitors/DiskMonitoringService.h"

DiskMonitoringService::DiskMonitoringService(DiskMonitor* monitor, QObject* parent)
    : DemandFlags(parent), monitor_(monitor) {
    // The parent deletes the monitor, so nobody else may; it must not be null.
    monitor_->setParent(this);
}

void DiskMonitoringService::updateMonitoring() {
    if (anyActive())
        monitor_->startMonitoring();
    else
        monitor_->stopMonitoring();
}
