#pragma once
// The shared objects that every view below the root reads, in the container's field order.
class AppSettings;
class CPUMonitoringService;
class MemoryMonitoringService;
class DiskMonitoringService;
class BatteryMonitoringService;
class AudioVolumeService;
class PowerScheduleService;
class KeepAwakeService;
class NetworkMonitoringService;
class CameraMonitoringService;
class StatsServer;
class UpdateService;
class MenuBarController;
class ApplicationPlatform;
class LoginItemService;
class PlatformTexts;
class HardwareSource;
class PowerSources;
struct SystemInfo;

struct ViewEnvironment {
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
    // The login item the settings page registers and unregisters.
    LoginItemService* loginItem = nullptr;
    ApplicationPlatform* application = nullptr;
    // The platform's own words where the pages name the computer, its settings or file system.
    const PlatformTexts* platformTexts = nullptr;
    // The description the root gathered at start, and the sources to read afresh (Refresh,
    // a page's battery subtitle).
    const SystemInfo* systemInfo = nullptr;
    const HardwareSource* hardware = nullptr;
    const PowerSources* powerSources = nullptr;
};
