#include "network/NetworkMonitoringService.h"

#include <QCoreApplication>
#include <QPointer>

NetworkMonitoringService::NetworkMonitoringService(NetworkPlatform platform,
                                                   const QString& databasePath, QObject* parent)
    : DemandFlags(parent),
      monitor_(new NetworkMonitor(std::move(platform), this)),
      usageStore_(std::make_unique<NetworkUsageStore>(databasePath)) {
    QPointer<NetworkMonitoringService> self(this);
    monitor_->setOnFlowDeltas([self](const QList<FlowDelta>& deltas, const QDateTime& at) {
        if (self) self->handleFlowDeltas(deltas, at);
    });
    // The process ends without releasing its services, so the file is closed here, with its
    // log folded in: left beside it, the log makes a later start on a read-only file system
    // open the file read-only.
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { usageStore_->close(); });
}

NetworkMonitoringService::~NetworkMonitoringService() {
    // The monitor goes first, so no sample reaches the store while it closes.
    delete monitor_;
    monitor_ = nullptr;
}

void NetworkMonitoringService::setRecordingActive(bool value) {
    if (recordingActive_ == value) return;
    recordingActive_ = value;
    Q_EMIT recordingActiveChanged(value);
}

void NetworkMonitoringService::updateMonitoring() {
    if (pageActive() || serverActive() || menuBarActive() || recordingActive_)
        monitor_->startThroughput();
    else
        monitor_->stopThroughput();

    if (pageActive() || recordingActive_) {
        monitor_->setPerAppInterval(pageActive() ? pageInterval : recordingInterval);
        monitor_->startPerApp();
    } else {
        monitor_->stopPerApp();
    }
}

void NetworkMonitoringService::handleFlowDeltas(const QList<FlowDelta>& deltas,
                                                const QDateTime& at) {
    if (recordingActive_) usageStore_->record(deltas, at);
}
