#pragma once
#include "monitors/MemoryMonitor.h"
#include "monitors/MonitoringService.h"

class MemoryMonitoringService : public DemandFlags {
    Q_OBJECT
public:
    explicit MemoryMonitoringService(QObject* parent = nullptr);
    MemoryMonitor* monitor() const { return monitor_; }
    void updateMonitoring() override;

private:
    MemoryMonitor* monitor_;
};
