#include "monitors/MemoryMonitoringService.h"

MemoryMonitoringService::MemoryMonitoringService(QObject* parent)
    : DemandFlags(parent), monitor_(new MemoryMonitor(this)) {}

void MemoryMonitoringService::updateMonitoring() {
    if (anyActive())
        monitor_->startMonitoring();
    else
        monitor_->stopMonitoring();
}
