#include "hardware/CameraMonitoringService.h"

CameraMonitoringService::CameraMonitoringService(QObject* parent) : QObject(parent) {}

void CameraMonitoringService::setPageActive(bool value) {
    if (pageActive_ == value) return;
    pageActive_ = value;
    Q_EMIT pageActiveChanged(value);
}
