#pragma once
// The process's services, one pointer each, in the container's order. The container owns them
// for the life of the process; everything else (the views, the status item and its popover)
// is handed this list whole and never owns what it points at.
class AppSettings;
class AudioVolumeService;
class BatteryMonitoringService;
class CameraMonitoringService;
class CPUMonitoringService;
class DiskMonitoringService;
class KeepAwakeService;
class MemoryMonitoringService;
class MenuBarController;
class NetworkMonitoringService;
class PowerScheduleService;
class StatsServer;
class UpdateService;

struct Services {
    AppSettings* settings = nullptr;
    CPUMonitoringService* cpuService = nullptr;
    MemoryMonitoringService* memoryService = nullptr;
    DiskMonitoringService* diskService = nullptr;
    BatteryMonitoringService* batteryService = nullptr;
    AudioVolumeService* audioService = nullptr;
    PowerScheduleService* powerService = nullptr;
    KeepAwakeService* keepAwakeService = nullptr;
    NetworkMonitoringService* networkService = nullptr;
    CameraMonitoringService* cameraService = nullptr;
    StatsServer* statsServer = nullptr;
    UpdateService* updateService = nullptr;
    MenuBarController* menuBarController = nullptr;
};
