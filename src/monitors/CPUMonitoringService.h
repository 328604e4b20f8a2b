#pragma once
#include "monitors/CPUMonitor.h"
#include "monitors/MonitoringService.h"

class CPUMonitoringService : public DemandFlags {
    Q_OBJECT
public:
    explicit CPUMonitoringService(QObject* parent = nullptr);
    CPUMonitor* monitor() const { return monitor_; }
    void updateMonitoring() override;

private:
    CPUMonitor* monitor_;
};
