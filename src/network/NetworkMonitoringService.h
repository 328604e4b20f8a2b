#pragma once
// Owns the network monitor and the usage store, runs the monitor's two loops to match its
// four demand flags, and records flow deltas while recording is on.
#include "core/DemandFlags.h"
#include "network/NetworkMonitor.h"
#include "network/NetworkUsageStore.h"

#include <memory>

class NetworkMonitoringService : public DemandFlags {
    Q_OBJECT
    Q_PROPERTY(bool recordingActive READ recordingActive WRITE setRecordingActive NOTIFY
                   recordingActiveChanged)
public:
    NetworkMonitoringService(NetworkPlatform platform, const QString& databasePath,
                             QObject* parent = nullptr);
    ~NetworkMonitoringService() override;

    NetworkMonitor* monitor() const { return monitor_; }
    NetworkUsageStore* usageStore() const { return usageStore_.get(); }

    bool recordingActive() const { return recordingActive_; }
    void setRecordingActive(bool value);
    // Throughput runs while any flag is set; the per-application sampler while the page or
    // recording asks for it, every 2 s for the page and every 10 s for recording alone.
    void updateMonitoring() override;
    void handleFlowDeltas(const QList<FlowDelta>& deltas, const QDateTime& at);

    static constexpr double pageInterval = 2.0;
    static constexpr double recordingInterval = 10.0;

Q_SIGNALS:
    void recordingActiveChanged(bool);

private:
    NetworkMonitor* monitor_;
    std::unique_ptr<NetworkUsageStore> usageStore_;
    bool recordingActive_ = false;
};
