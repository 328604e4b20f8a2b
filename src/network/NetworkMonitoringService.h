#pragma once
#include "monitors/MonitoringService.h"
#include "network/NetworkMonitor.h"

class NetworkMonitoringService : public DemandFlags {
    Q_OBJECT
    Q_PROPERTY(bool recordingActive READ recordingActive WRITE setRecordingActive NOTIFY recordingActiveChanged)
public:
    explicit NetworkMonitoringService(QObject* parent = nullptr);

    NetworkMonitor* monitor() const { return monitor_; }
    bool recordingActive() const { return recordingActive_; }
    void setRecordingActive(bool value);
    void updateMonitoring() override;

Q_SIGNALS:
    void recordingActiveChanged(bool);

private:
    NetworkMonitor* monitor_;
    bool recordingActive_ = false;
};
