#pragma once
#include "monitors/DiskMonitor.h"
#include "monitors/MonitoringService.h"

class DiskMonitoringService : public DemandFlags {
    Q_OBJECT
public:
    explicit DiskMonitoringService(QObject* parent = nullptr);
    DiskMonitor* monitor() const { return monitor_; }
    void updateMonitoring() override;

private:
    DiskMonitor* monitor_;
};
