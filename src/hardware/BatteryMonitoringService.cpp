#include "hardware/BatteryMonitoringService.h"

BatteryMonitoringService::BatteryMonitoringService(QObject* parent)
    : QObject(parent), battery_(BatteryInfo::read()) {}

void BatteryMonitoringService::setBattery(const BatteryInfo& reading) {
    if (reading == battery_) return;
    battery_ = reading;
    Q_EMIT batteryChanged();
}

void BatteryMonitoringService::startMonitoring() {
    if (monitoring_) return;
    monitoring_ = true;
    setBattery(BatteryInfo::read());
}

void BatteryMonitoringService::stopMonitoring() { monitoring_ = false; }
