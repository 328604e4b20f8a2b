#include "monitors/CPUMonitoringService.h"

CPUMonitoringService::CPUMonitoringService(QObject* parent)
    : DemandFlags(parent), monitor_(new CPUMonitor(this)) {}

void CPUMonitoringService::updateMonitoring() {
    if (anyActive())
        monitor_->startMonitoring();
    else
        monitor_->stopMonitoring();
}
