#pragma once
// The machine's cameras and which of them some process streams from, polled while the Camera
// page's live card is shown: one scan at once, then one every 2 s.
#include "core/DemandFlags.h"
#include "platform/CameraSource.h"

#include <QObject>
#include <QString>
#include <QVector>

#include <chrono>
#include <memory>
#include <optional>

class PeriodicLoop;

struct CameraDevice {
    QString id;
    QString name;
    QString manufacturer;
    QString modelID;
    QString typeDescription;
    std::optional<QString> maxResolution;
    std::optional<int> maxFrameRate;
    bool isInUse = false;
};

class CameraMonitoringService : public DemandFlags {
    Q_OBJECT
public:
    // Without a source (as in views built for tests) every scan finds no camera.
    explicit CameraMonitoringService(
        std::unique_ptr<CameraSource> source = nullptr,
        std::chrono::milliseconds pollInterval = std::chrono::seconds(2),
        QObject* parent = nullptr);
    ~CameraMonitoringService() override;

    const QVector<CameraDevice>& devices() const { return devices_; }
    bool isPolling() const { return pollTask_ != nullptr; }
    int activeCount() const;

    // Polls while the page asks for it.
    void updateMonitoring() override;
    void startPolling();
    QVector<CameraDevice> scanDevices();

    static QString typeDescription(CameraKind kind);
    static std::optional<QString> maxResolution(const std::vector<CameraFormat>& formats);
    static std::optional<int> maxFrameRate(const std::vector<CameraFormat>& formats);

Q_SIGNALS:
    void devicesChanged();

private:
    void setDevices(QVector<CameraDevice> devices);
    void stopPolling();

    std::unique_ptr<CameraSource> source_;
    std::chrono::milliseconds pollInterval_;
    QVector<CameraDevice> devices_;
    PeriodicLoop* pollTask_ = nullptr;
};
