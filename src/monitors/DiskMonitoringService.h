/*
 * Ties disk sampling to the demand flags: the monitor's loop runs while at least one is set, and
 * stops otherwise.
 */
#pragma once
#include "monitors/DiskMonitor.h"
#include "core/DemandFlags.h"

class DiskMonitoringService : public DemandFlags {
    Q_OBJECT
public:
    // Takes ownership of the monitor.
    explicit DiskMonitoringService(DiskMonitor* monitor, QObject* parent = nullptr);
    DiskMonitor* monitor() const { return monitor_; }
    void updateMonitoring() override;

private:
    DiskMonitor* const monitor_;
};
