/*
 * Turns the demand flags inherited from DemandFlags into start and stop calls on the memory
 * monitor it adopts as its child.
 */
#include "monitors/MemoryMonitoringService.h"

MemoryMonitoringService::MemoryMonitoringService(MemoryMonitor* monitor, QObject* parent)
    : DemandFlags(parent), monitor_(monitor) {
    monitor_->setParent(this);
}

void MemoryMonitoringService::updateMonitoring() {
    if (anyActive()) {
        monitor_->startMonitoring();
        monitor_->startProcessMonitoring();
    } else {
        monitor_->stopMonitoring();
    }
}
