#include "app/ui/AppServices.h"

#include "core/AppSettings.h"
#include "core/BundleInfo.h"
#include "core/Paths.h"
#include "app/ui/AppDelegate.h"
#include "app/ui/ContentView.h"
#include "app/ui/MainWindowController.h"
#include "audio/AudioVolumeService.h"
#include "hardware/BatteryMonitoringService.h"
#include "hardware/CameraMonitoringService.h"
#include "menubar/ui/MenuBarController.h"
#include "monitors/CPUMonitoringService.h"
#include "monitors/DiskMonitoringService.h"
#include "monitors/MemoryMonitoringService.h"
#include "network/NetworkMonitoringService.h"
#include "platform/linux/GetnameinfoHostNameResolver.h"
#include "platform/linux/HelperFlowCounterTool.h"
#include "platform/linux/LinuxBlockStorageStatsReader.h"
#include "platform/linux/LinuxHardwareSource.h"
#include "platform/linux/LinuxInterfaceCounterReader.h"
#include "platform/linux/LinuxMemoryStatsReader.h"
#include "platform/linux/LinuxPlatformTexts.h"
#include "platform/linux/LinuxPowerSources.h"
#include "platform/linux/LinuxProcessInfoReader.h"
#include "platform/linux/LinuxProcessorLoadReader.h"
#include "platform/linux/LinuxRunningApplications.h"
#include "platform/linux/MprisNowPlaying.h"
#include "platform/linux/PulseSoundServer.h"
#include "platform/linux/LogindWakeNotifier.h"
#include "platform/linux/LinuxStatusAreaProbe.h"
#include "platform/linux/StatvfsVolumeCapacityReader.h"
#include "platform/linux/UeventPowerSourceNotifier.h"
#include "platform/linux/V4L2CameraSource.h"
#include "platform/linux/XdgAutostartLoginItem.h"
#include "power/KeepAwakeService.h"
#include "power/PowerScheduleService.h"
#include "server/StatsServer.h"
#include "settings/UpdateService.h"
#include "platform/ApplicationPlatform.h"
#include "hardware/SystemInfo.h"

#include <QFileInfo>
#include <QCoreApplication>
#include <QLocale>

namespace {
// The load monitors over this machine's /proc, /sys and statvfs("/"). Both process walks
// share one reader, so each process's files are opened once for both.
std::shared_ptr<LinuxProcessInfoReader> processReader() {
    static const auto reader = std::make_shared<LinuxProcessInfoReader>("/");
    return reader;
}
CPUMonitor* makeCPUMonitor() {
    return new CPUMonitor(std::make_shared<LinuxProcessorLoadReader>("/"), processReader());
}
MemoryMonitor* makeMemoryMonitor() {
    return new MemoryMonitor(std::make_shared<LinuxMemoryStatsReader>("/"), processReader());
}
DiskMonitor* makeDiskMonitor() {
    return new DiskMonitor(std::make_shared<StatvfsVolumeCapacityReader>("/"),
                           std::make_shared<LinuxBlockStorageStatsReader>("/"));
}

StatusAreaProbe* statusAreaProbe() {
    static LinuxStatusAreaProbe probe;
    return &probe;
}

PlatformServices& sharedPlatform() {
    static PlatformServices platform;
    return platform;
}
NetworkPlatform linuxNetworkPlatform() {
    return {std::make_shared<LinuxInterfaceCounterReader>(),
            std::make_shared<HelperFlowCounterTool>(
                HelperFlowCounterTool::besideExecutable(),
                QFileInfo(Paths::instanceSocketPath()).path() + QStringLiteral("/nettop.cache")),
            std::make_shared<GetnameinfoHostNameResolver>()};
}
}  // namespace

struct AppServices::Machine {
    LinuxHardwareSource hardware;
    LinuxPowerSources power;
    LinuxPlatformTexts texts;
    // Gathered once; the main window's Refresh reads the hardware afresh.
    SystemInfo system = SystemInfo::gatherFrom(hardware);
};

void AppServices::setSharedPlatform(const PlatformServices& platform) { sharedPlatform() = platform; }

// The sound server the user's session runs, the desktop's application scopes and entries, and
// the media players on the session bus.
static AudioPlatform linuxAudioPlatform() {
    return {std::make_shared<PulseSoundServer>(),
            std::make_shared<LinuxRunningApplications>(QStringLiteral("/"),
                                                       LinuxRunningApplications::defaultApplicationDirs(),
                                                       QLocale::system().name()),
            std::make_shared<MprisNowPlaying>(),
            QCoreApplication::applicationPid(),
            BundleInfo::desktopId(),
            Paths::dataDirectory() + QStringLiteral("/audio-volumes.json")};
}

AppServices& AppServices::shared() {
    // Never released: the services live until the process ends.
    static AppServices* instance = [] {
        PlatformServices platform = sharedPlatform();
        if (!platform.audio.server) platform.audio = linuxAudioPlatform();
        return new AppServices(platform);
    }();
    return *instance;
}

AppServices::AppServices(const PlatformServices& platform)
    : machine_(std::make_unique<Machine>()),
      settings(new AppSettings(*platform.defaults)),
      cpuService(new CPUMonitoringService(makeCPUMonitor())),
      memoryService(new MemoryMonitoringService(makeMemoryMonitor())),
      diskService(new DiskMonitoringService(makeDiskMonitor())),
      batteryService(new BatteryMonitoringService([power = &machine_->power] { return BatteryInfo::readFrom(*power); },
                                                  std::make_unique<UeventPowerSourceNotifier>(),
                                                  std::make_unique<LogindWakeNotifier>())),
      audioService(new AudioVolumeService(*platform.defaults, platform.audio)),
      powerService(new PowerScheduleService(*platform.defaults, *platform.powerTool)),
      keepAwakeService(new KeepAwakeService(*platform.defaults, *platform.powerAssertions)),
      networkService(new NetworkMonitoringService(linuxNetworkPlatform(), NetworkUsageStore::defaultPath())),
      cameraService(new CameraMonitoringService(std::make_unique<V4L2CameraSource>())),
      statsServer(new StatsServer(platform.serverPort,
                                  StatsServer::Dependencies{&machine_->hardware, &machine_->power, {},
                                                            &machine_->system})),
      updateService(new UpdateService(UpdateEnvironment::forRunningProgram(
          *platform.defaults, [app = platform.application] { app->terminate(); }))),
      menuBarController(new MenuBarController(statusAreaProbe(), platform.application)),
      platform_(platform),
      loginItem_(std::make_unique<XdgAutostartLoginItem>(Paths::autostartDirectory(), BundleInfo::desktopId(),
                                                         InstallTree::ofRunningProgram().loginProgram())) {
    // Only changes: launch applies the values found at start.
    QObject::connect(settings, &AppSettings::menuBarEnabledChanged, settings, [this](bool on) {
        applyMenuBarSetting(on);
        if (on)
            menuBarController->install();
        else
            menuBarController->uninstall();
    });
    QObject::connect(settings, &AppSettings::localServerEnabledChanged, settings,
                     [this](bool on) { applyLocalServerSetting(on); });
    QObject::connect(settings, &AppSettings::networkRecordingEnabledChanged, settings,
                     [this](bool on) { applyNetworkRecordingSetting(on); });
}

AppServices::~AppServices() {
    // Reverse order of construction; only tests release a container.
    delete menuBarController;
    delete updateService;
    delete statsServer;
    delete cameraService;
    delete networkService;
    delete keepAwakeService;
    delete powerService;
    delete audioService;
    delete batteryService;
    delete diskService;
    delete memoryService;
    delete cpuService;
    delete settings;
}

std::function<bool()> AppServices::backgroundFeaturesEnabled() const {
    AppSettings* s = settings;
    return [s] {
        return s->menuBarEnabled() || s->networkRecordingEnabled() || s->localServerEnabled();
    };
}

ViewEnvironment AppServices::environment() {
    ViewEnvironment env;
    env.settings = settings;
    env.cpuService = cpuService;
    env.memoryService = memoryService;
    env.diskService = diskService;
    env.batteryService = batteryService;
    env.audioService = audioService;
    env.powerService = powerService;
    env.keepAwakeService = keepAwakeService;
    env.networkService = networkService;
    env.cameraService = cameraService;
    env.statsServer = statsServer;
    env.updateService = updateService;
    env.menuBarController = menuBarController;
    env.loginItem = loginItem_.get();
    env.application = platform_.application;
    env.platformTexts = &machine_->texts;
    env.systemInfo = &machine_->system;
    env.hardware = &machine_->hardware;
    env.powerSources = &machine_->power;
    return env;
}

QWidget* AppServices::makeRootView() { return new ContentView(environment()); }

void AppServices::launch(AppDelegate& delegate) {
    if (hasLaunched_) return;
    hasLaunched_ = true;

    auto* controller = new MainWindowController(*platform_.defaults, *platform_.application);
    controller->setContentView(makeRootView());
    MainWindowController::setShared(controller);

    delegate.shouldStayAlive = backgroundFeaturesEnabled();

    menuBarController->cpu = cpuService;
    menuBarController->memory = memoryService;
    menuBarController->disk = diskService;
    menuBarController->network = networkService;
    menuBarController->battery = batteryService;
    menuBarController->audio = audioService;
    menuBarController->power = powerService;
    menuBarController->keepAwake = keepAwakeService;

    applyMenuBarSetting(settings->menuBarEnabled());
    if (settings->menuBarEnabled())
        menuBarController->install();
    else
        menuBarController->uninstall();

    statsServer->setCpu(cpuService);
    statsServer->setMemory(memoryService);
    statsServer->setDisk(diskService);
    statsServer->setNetwork(networkService);

    applyLocalServerSetting(settings->localServerEnabled());
    applyNetworkRecordingSetting(settings->networkRecordingEnabled());
    updateService->checkForUpdates(false);
}

void AppServices::applyMenuBarSetting(bool on) {
    cpuService->demand(DemandFlags::Consumer::menuBar, on);
    memoryService->demand(DemandFlags::Consumer::menuBar, on);
    diskService->demand(DemandFlags::Consumer::menuBar, on);
    networkService->demand(DemandFlags::Consumer::menuBar, on);
    batteryService->demand(DemandFlags::Consumer::menuBar, on);
}

void AppServices::applyLocalServerSetting(bool on) {
    cpuService->demand(DemandFlags::Consumer::server, on);
    memoryService->demand(DemandFlags::Consumer::server, on);
    diskService->demand(DemandFlags::Consumer::server, on);
    networkService->demand(DemandFlags::Consumer::server, on);
    if (on)
        statsServer->start();
    else
        statsServer->stop();
}

void AppServices::applyNetworkRecordingSetting(bool on) {
    networkService->setRecordingActive(on);
    networkService->updateMonitoring();
}
