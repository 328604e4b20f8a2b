#pragma once
// Owner of the status item and its popover.
#include <QObject>

#include <functional>

class CPUMonitoringService;
class MemoryMonitoringService;
class DiskMonitoringService;
class NetworkMonitoringService;
class BatteryMonitoringService;
class AudioVolumeService;
class PowerScheduleService;
class KeepAwakeService;

class MenuBarController : public QObject {
    Q_OBJECT
public:
    explicit MenuBarController(QObject* parent = nullptr);

    // Set once by launch, in this order.
    CPUMonitoringService* cpu = nullptr;
    MemoryMonitoringService* memory = nullptr;
    DiskMonitoringService* disk = nullptr;
    NetworkMonitoringService* network = nullptr;
    BatteryMonitoringService* battery = nullptr;
    AudioVolumeService* audio = nullptr;
    PowerScheduleService* power = nullptr;
    KeepAwakeService* keepAwake = nullptr;

    // Shows the main window; installed by the main view when it appears.
    std::function<void()> openMainWindow;

    bool isInstalled() const { return installed_; }
    // Does nothing while installed or while any service reference is missing.
    void install();
    void uninstall();

Q_SIGNALS:
    void installedChanged(bool);

private:
    bool hasAllServices() const;
    bool installed_ = false;
};
