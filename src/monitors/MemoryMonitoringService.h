#pragma once
#include "monitors/MemoryMonitor.h"
#include "core/DemandFlags.h"

class MemoryMonitoringService : public DemandFlags {
    Q_OBJECT
public:
    // Takes ownership of the monitor.
    explicit MemoryMonitoringService(MemoryMonitor* monitor, QObject* parent = nullptr);
    MemoryMonitor* monitor() const { return monitor_; }
    // Runs both memory loops (figures and per-process sizes) while any flag is set, whichever flag it is.
    void updateMonitoring() override;

private:
    MemoryMonitor* const monitor_;
};
