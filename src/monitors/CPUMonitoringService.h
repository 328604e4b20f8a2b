#pragma once
#include "monitors/CPUMonitor.h"
#include "core/DemandFlags.h"

class CPUMonitoringService : public DemandFlags {
    Q_OBJECT
public:
    // Takes ownership of the monitor.
    explicit CPUMonitoringService(CPUMonitor* monitor, QObject* parent = nullptr);
    CPUMonitor* monitor() const { return monitor_; }
    // Runs the one-second load loop while any flag is set. The process list is not governed
    // by the flags: the CPU page's live card starts and stops it.
    void updateMonitoring() override;

private:
    CPUMonitor* const monitor_;
};
