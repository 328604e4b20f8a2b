/*
 * Builds the program's services over the Linux readers and connects them to the settings. The
 * shared container is made on first use from the platform stored by setSharedPlatform; its
 * constructor creates the services and listens for setting changes, and launch, which acts once,
 * builds the main window and applies the values already stored. Launch and the change handlers go
 * through the same apply methods, so a setting has the same effect at start as when it is switched
 * later. The services are plain pointers that the container deletes, and several of them refer to
 * the hardware and power sources in its Machine.
 */
#include "app/ui/AppServices.h"

#include "core/AppSettings.h"
#include "core/BundleInfo.h"
#include "core/Paths.h"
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
#include "core/UserDefaults.h"
#include "platform/linux/DBusPowerAssertions.h"
#include "platform/linux/GetnameinfoHostNameResolver.h"
#include "platform/linux/HelperFlowCounterTool.h"
#include "platform/linux/LinuxBlockStorageStatsReader.h"
#include "platform/linux/LinuxHardwareSource.h"
#include "platform/linux/LinuxInterfaceCounterReader.h"
#include "platform/linux/LinuxMemoryStatsReader.h"
#include "platform/linux/LinuxPlatformTexts.h"
#include "platform/linux/LinuxPowerSources.h"
#include "platform/linux/LinuxPowerTool.h"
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

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFileInfo>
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

// A function static outlives the containers, so the menu bar controller can be given a plain
// pointer that nobody deletes.
StatusAreaProbe* statusAreaProbe() {
    static LinuxStatusAreaProbe probe;
    return &probe;
}

PlatformServices& sharedPlatform() {
    static PlatformServices platform;
    return platform;
}
NetworkPlatform linuxNetworkPlatform() {
    // The cache file goes in the folder of the instance socket: a socket at /run/x/app.sock gives
    // /run/x/nettop.cache.
    return {std::make_shared<LinuxInterfaceCounterReader>(),
            std::make_shared<HelperFlowCounterTool>(
                HelperFlowCounterTool::besideExecutable(),
                QFileInfo(Paths::instanceSocketPath()).path() + QStringLiteral("/nettop.cache")),
            std::make_shared<GetnameinfoHostNameResolver>()};
}
}  // namespace

// The sources the container owns and lends out by pointer and reference. Members are initialised
// in declaration order, so hardware must stay above system, whose initialiser reads it.
struct AppServices::Machine {
    LinuxHardwareSource hardware;
    LinuxPowerSources power;
    LinuxPlatformTexts texts;
    // Gathered once; the main window's Refresh reads the hardware afresh.
    SystemInfo system = SystemInfo::gatherFrom(hardware);
};

// Has to be called before the first shared(), which reads the stored platform once, when it
// creates the container; a later call does not change a container that exists.
void AppServices::setSharedPlatform(const PlatformServices& platform) {
    sharedPlatform() = platform;
}

namespace {
// The sound server the user's session runs, the desktop's application scopes and entries, and
// the media players on the session bus.
AudioPlatform linuxAudioPlatform() {
    return {std::make_shared<PulseSoundServer>(),
            std::make_shared<LinuxRunningApplications>(
                QStringLiteral("/"), LinuxRunningApplications::defaultApplicationDirs(),
                QLocale::system().name()),
            std::make_shared<MprisNowPlaying>(),
            QCoreApplication::applicationPid(),
            BundleInfo::desktopId(),
            Paths::dataDirectory() + QStringLiteral("/audio-volumes.json")};
}
}  // namespace

// One wake notifier for the process: the power tool re-arms the wake alarm on it, and the
// battery service refreshes on it.
struct LinuxPlatform::Parts {
    // Declared first because the power tool takes its address; destruction runs in reverse, so the
    // notifier is still there while the tool is destroyed.
    LogindWakeNotifier wake;
    LinuxPowerTool powerTool{QDBusConnection::systemBus(), QStringLiteral("/"), &wake};
    DBusPowerAssertions powerAssertions{QDBusConnection::systemBus(),
                                        QDBusConnection::sessionBus()};
};

// Except for the defaults and the application, the plain pointers in services_ lead into parts_,
// so this object must outlive a container built from them.
LinuxPlatform::LinuxPlatform(ApplicationPlatform* application) : parts_(std::make_unique<Parts>()) {
    services_.defaults = &UserDefaults::standard();
    services_.application = application;
    services_.powerTool = &parts_->powerTool;
    services_.powerAssertions = &parts_->powerAssertions;
    services_.audio = linuxAudioPlatform();
    services_.wake = &parts_->wake;
}

// Defined here because unique_ptr needs the complete Parts type to delete it.
LinuxPlatform::~LinuxPlatform() = default;

AppServices& AppServices::shared() {
    // Never released: the services live until the process ends.
    static AppServices* instance = new AppServices(sharedPlatform());
    return *instance;
}

namespace {
// The caller owns the returned pointers. The defaults, power tool and power assertions are
// dereferenced here, so the platform must have them set, and hardware, power and system must
// outlive the services that keep references to them.
Services createServices(const PlatformServices& platform, const SystemInfo& system,
                        HardwareSource& hardware, PowerSources& power) {
    Services s;
    s.settings = new AppSettings(*platform.defaults);
    s.cpuService = new CPUMonitoringService(makeCPUMonitor());
    s.memoryService = new MemoryMonitoringService(makeMemoryMonitor());
    s.diskService = new DiskMonitoringService(makeDiskMonitor());
    // The battery is read through a callback that holds power by reference, which stays valid
    // because the container deletes this service before its Machine goes.
    s.batteryService =
        new BatteryMonitoringService([&power] { return BatteryInfo::readFrom(power); },
                                     std::make_unique<UeventPowerSourceNotifier>(), platform.wake);
    s.audioService = new AudioVolumeService(*platform.defaults, platform.audio);
    s.powerService = new PowerScheduleService(*platform.defaults, *platform.powerTool);
    s.keepAwakeService = new KeepAwakeService(*platform.defaults, *platform.powerAssertions);
    s.networkService =
        new NetworkMonitoringService(linuxNetworkPlatform(), NetworkUsageStore::defaultPath());
    s.cameraService = new CameraMonitoringService(std::make_unique<V4L2CameraSource>());
    // The CPU, memory, disk and network services are not passed here; launch hands them over with
    // the setters before it may start the server.
    s.statsServer = new StatsServer(platform.serverPort,
                                    StatsServer::Dependencies{&hardware, &power, {}, &system});
    // The callback copies the application pointer instead of referring to the platform argument.
    // It dereferences that pointer when called, so an application must be set by then.
    s.updateService = new UpdateService(UpdateEnvironment::forRunningProgram(
        *platform.defaults, [app = platform.application] { app->terminate(); }));
    s.menuBarController = new MenuBarController(statusAreaProbe(), platform.application);
    return s;
}
}  // namespace

// createServices dereferences machine_, so the class must declare machine_ ahead of services:
// members are initialised in their declaration order, whatever the order written here.
AppServices::AppServices(const PlatformServices& platform)
    : machine_(std::make_unique<Machine>()),
      services(createServices(platform, machine_->system, machine_->hardware, machine_->power)),
      platform_(platform),
      loginItem_(std::make_unique<XdgAutostartLoginItem>(
          Paths::autostartDirectory(), BundleInfo::desktopId(),
          InstallTree::ofRunningProgram().loginProgram())) {
    // Only changes: launch applies the values found at start.
    QObject::connect(services.settings, &AppSettings::menuBarEnabledChanged, services.settings,
                     [this](bool on) {
                         // Demand is set before the menu bar is installed or removed, the same
                         // order as in launch.
                         applyMenuBarSetting(on);
                         if (on)
                             services.menuBarController->install();
                         else
                             services.menuBarController->uninstall();
                     });
    // The settings object is both sender and context, so deleting it ends these connections.
    QObject::connect(services.settings, &AppSettings::localServerEnabledChanged, services.settings,
                     [this](bool on) { applyLocalServerSetting(on); });
    QObject::connect(services.settings, &AppSettings::networkRecordingEnabledChanged,
                     services.settings, [this](bool on) { applyNetworkRecordingSetting(on); });
}

// The menu bar controller and the stats server, which launch gave the other services, go before
// the services they use, and the settings go last. machine_ is a member, so it is destroyed only
// after this body has run.
AppServices::~AppServices() {
    // Reverse order of construction; only tests release a container.
    delete services.menuBarController;
    delete services.updateService;
    delete services.statsServer;
    delete services.cameraService;
    delete services.networkService;
    delete services.keepAwakeService;
    delete services.powerService;
    delete services.audioService;
    delete services.batteryService;
    delete services.diskService;
    delete services.memoryService;
    delete services.cpuService;
    delete services.settings;
}

// The returned function holds the settings pointer and reads the three switches on every call, so
// a later change counts without assigning it again. One switch is enough: with only network
// recording on, it returns true. It must not be called once the settings are deleted.
std::function<bool()> AppServices::backgroundFeaturesEnabled() const {
    AppSettings* s = services.settings;
    return [s] {
        return s->menuBarEnabled() || s->networkRecordingEnabled() || s->localServerEnabled();
    };
}

// Apart from the services, the environment borrows pointers to the login item and the Machine's
// members, so the container must outlive the views that use it.
ViewEnvironment AppServices::environment() {
    ViewEnvironment env{services};
    env.loginItem = loginItem_.get();
    env.application = platform_.application;
    env.platformTexts = &machine_->texts;
    env.systemInfo = &machine_->system;
    env.hardware = &machine_->hardware;
    env.powerSources = &machine_->power;
    // The lambda captures this local copy and so does not depend on the container; without an
    // application it does nothing.
    ApplicationPlatform* app = platform_.application;
    env.showMainWindow = [app] {
        if (app) MainWindowController::showMainWindow(*app);
    };
    return env;
}

QWidget* AppServices::makeRootView() { return new ContentView(environment()); }

// A second call returns before it touches stayAlive. Unlike environment(), this needs both the
// defaults and the application to be set, since it dereferences them.
void AppServices::launch(std::function<bool()>& stayAlive) {
    if (hasLaunched_) return;
    hasLaunched_ = true;

    auto* controller = new MainWindowController(*platform_.defaults, *platform_.application);
    // The content goes in before the controller is published, so whoever finds it through
    // shared(), as the launch task does to show the window, gets one that is already filled.
    controller->setContentView(makeRootView());
    MainWindowController::setShared(controller);

    // Writes into the caller's own function: the delegate's default, which is always true, gives
    // way to the current state of the settings.
    stayAlive = backgroundFeaturesEnabled();

    // The controller was itself created as part of this Services value, so it can only receive the
    // full set afterwards, and it needs it before install.
    services.menuBarController->services = services;

    applyMenuBarSetting(services.settings->menuBarEnabled());
    if (services.settings->menuBarEnabled())
        services.menuBarController->install();
    else
        services.menuBarController->uninstall();

    // Done ahead of applyLocalServerSetting, which may start the server, so that it has its load
    // services by then.
    services.statsServer->setCpu(services.cpuService);
    services.statsServer->setMemory(services.memoryService);
    services.statsServer->setDisk(services.diskService);
    services.statsServer->setNetwork(services.networkService);

    applyLocalServerSetting(services.settings->localServerEnabled());
    applyNetworkRecordingSetting(services.settings->networkRecordingEnabled());
    services.updateService->checkForUpdates(false);
    // What a run that ended without stopping left on the sound server goes back now, not only
    // when the popover next opens.
    services.audioService->restoreStaleVolumes();
}

// Demand is reported per consumer: this switch speaks for menuBar and the server's for server, so
// the services can tell the two apart when only one goes off.
void AppServices::applyMenuBarSetting(bool on) {
    services.cpuService->demand(DemandFlags::Consumer::menuBar, on);
    services.memoryService->demand(DemandFlags::Consumer::menuBar, on);
    services.diskService->demand(DemandFlags::Consumer::menuBar, on);
    services.networkService->demand(DemandFlags::Consumer::menuBar, on);
    services.batteryService->demand(DemandFlags::Consumer::menuBar, on);
}

// The battery service is left out, as the server was given the power sources directly. Demand is
// raised before the server starts; when switched off, it is withdrawn before the server stops.
void AppServices::applyLocalServerSetting(bool on) {
    services.cpuService->demand(DemandFlags::Consumer::server, on);
    services.memoryService->demand(DemandFlags::Consumer::server, on);
    services.diskService->demand(DemandFlags::Consumer::server, on);
    services.networkService->demand(DemandFlags::Consumer::server, on);
    if (on)
        services.statsServer->start();
    else
        services.statsServer->stop();
}

void AppServices::applyNetworkRecordingSetting(bool on) {
    // The flag is set first so that updateMonitoring runs with the new value.
    services.networkService->setRecordingActive(on);
    services.networkService->updateMonitoring();
}
