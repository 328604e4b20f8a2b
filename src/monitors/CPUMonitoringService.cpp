/*
 * Owns the CPU monitor as a Qt child and switches its load loop by the demand flags.
 */
#include "monitors/CPUMonitoringService.h"

CPUMonitoringService::CPUMonitoringService(CPUMonitor* monitor, QObject* parent)
    : DemandFlags(parent), monitor_(monitor) {
    // The parent deletes the monitor, so nobody else may; it must not be null.
    monitor_->setParent(this);
}

void CPUMonitoringService::updateMonitoring() {
    if (anyActive())
        monitor_->startMonitoring();
    else
        monitor_->stopMonitoring();
}
