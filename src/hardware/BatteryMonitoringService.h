#pragma once
#include "hardware/BatteryInfo.h"

#include <QObject>

class BatteryMonitoringService : public QObject {
    Q_OBJECT
public:
    // Takes one reading at once; nothing refreshes until startMonitoring.
    explicit BatteryMonitoringService(QObject* parent = nullptr);

    const BatteryInfo& battery() const { return battery_; }
    bool isMonitoring() const { return monitoring_; }
    void startMonitoring();
    void stopMonitoring();

Q_SIGNALS:
    void batteryChanged();

private:
    void setBattery(const BatteryInfo& reading);
    BatteryInfo battery_;
    bool monitoring_ = false;
};
