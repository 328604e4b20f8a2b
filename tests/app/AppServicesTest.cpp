#include "core/AppSettings.h"
#include "app/ui/AppDelegate.h"
#include "app/ui/MainWindowController.h"
#include "hardware/BatteryMonitoringService.h"
#include "menubar/ui/MenuBarController.h"
#include "monitors/CPUMonitoringService.h"
#include "monitors/DiskMonitoringService.h"
#include "monitors/MemoryMonitoringService.h"
#include "network/NetworkMonitoringService.h"
#include "power/KeepAwakeService.h"
#include "power/PowerScheduleService.h"
#include "server/StatsServer.h"
#include "settings/UpdateService.h"
#include "support/AppHarness.h"
#include "support/TestSupport.h"

#include <QMainWindow>

#include <gtest/gtest.h>

namespace {

std::unique_ptr<AppDelegate> makeDelegate(AppHarness& h) {
    return std::make_unique<AppDelegate>(h.app, [&h]() -> AppServices& { return *h.services; });
}

TEST(AppServices, ConstructionStartsNothing) {
    AppHarness h;
    AppServices& s = *h.services;
    EXPECT_FALSE(s.hasLaunched());
    EXPECT_EQ(s.cpuService->monitor()->monitoringTask(), nullptr);
    EXPECT_EQ(s.memoryService->monitor()->monitoringTask(), nullptr);
    EXPECT_EQ(s.diskService->monitor()->monitoringTask(), nullptr);
    EXPECT_FALSE(s.networkService->recordingActive());
    EXPECT_FALSE(s.statsServer->isRunning());
    EXPECT_EQ(PlatformServices{}.serverPort, 8765);
    EXPECT_EQ(s.statsServer->port(), h.serverPort);
    EXPECT_EQ(s.statsServer->cpu(), nullptr);
    EXPECT_FALSE(s.menuBarController->isInstalled());
    EXPECT_TRUE(std::holds_alternative<UpdateService::Idle>(s.updateService->state()));
    EXPECT_TRUE(h.powerTool.calls().isEmpty());  // no wake schedule stored
    EXPECT_EQ(MainWindowController::shared(), nullptr);
}

TEST(AppServices, StoredWakeScheduleIsAppliedAtConstruction) {
    AppHarness h([](UserDefaults& d) {
        d.setBool(QStringLiteral("wakeScheduleEnabled"), true);
        d.setInteger(QStringLiteral("wakeScheduleHour"), 6);
        d.setInteger(QStringLiteral("wakeScheduleMinute"), 50);  // rounded down to 45
    });
    // The command runs off the main thread.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !h.powerTool.calls().isEmpty(); }));
    EXPECT_EQ(h.powerTool.calls(), (QList<QStringList>{{"repeat", "wake", "MTWRFSU", "06:45:00"}}));
}

TEST(AppServices, LaunchWithDefaultsRecordsOnlyAndWiresServices) {
    AppHarness h;
    AppServices& s = *h.services;
    const auto delegate = makeDelegate(h);
    s.launch(*delegate);

    ASSERT_NE(MainWindowController::shared(), nullptr);
    EXPECT_FALSE(MainWindowController::shared()->window()->isVisible());  // shown by the delegate
    EXPECT_EQ(s.cpuService->monitor()->monitoringTask(), nullptr);
    EXPECT_EQ(s.memoryService->monitor()->monitoringTask(), nullptr);
    EXPECT_EQ(s.diskService->monitor()->monitoringTask(), nullptr);
    EXPECT_FALSE(s.cpuService->menuBarActive());
    EXPECT_FALSE(s.cpuService->serverActive());
    EXPECT_TRUE(s.networkService->recordingActive());
    EXPECT_FALSE(s.menuBarController->isInstalled());
    EXPECT_FALSE(s.statsServer->isRunning());
    EXPECT_EQ(s.statsServer->cpu(), s.cpuService);
    EXPECT_EQ(s.statsServer->network(), s.networkService);
    EXPECT_EQ(s.menuBarController->keepAwake, s.keepAwakeService);
    EXPECT_EQ(s.menuBarController->power, s.powerService);
    EXPECT_TRUE(std::holds_alternative<UpdateService::Checking>(s.updateService->state()));
    EXPECT_TRUE(delegate->shouldStayAlive());  // recording is on
}

TEST(AppServices, LaunchRunsOnce) {
    AppHarness h;
    const auto delegate = makeDelegate(h);
    h.services->launch(*delegate);
    MainWindowController* first = MainWindowController::shared();
    h.services->updateService->setState(UpdateService::Idle{});

    h.services->launch(*delegate);
    EXPECT_EQ(MainWindowController::shared(), first);
    EXPECT_TRUE(std::holds_alternative<UpdateService::Idle>(h.services->updateService->state()));
}

TEST(AppServices, LaunchAppliesStoredSwitches) {
    AppHarness h([](UserDefaults& d) {
        d.setBool(AppSettings::menuBarKey, true);
        d.setBool(AppSettings::localServerKey, true);
        d.setBool(AppSettings::networkRecordingKey, false);
    });
    AppServices& s = *h.services;
    const auto delegate = makeDelegate(h);
    s.launch(*delegate);

    for (DemandFlags* service : std::initializer_list<DemandFlags*>{
             s.cpuService, s.memoryService, s.diskService, s.networkService}) {
        EXPECT_TRUE(service->menuBarActive());
        EXPECT_TRUE(service->serverActive());
        EXPECT_FALSE(service->pageActive());
    }
    EXPECT_NE(s.cpuService->monitor()->monitoringTask(), nullptr);
    EXPECT_TRUE(s.menuBarController->isInstalled());
    EXPECT_FALSE(s.networkService->recordingActive());

    // Turning both off again stops the demand-driven loops and removes the status item.
    s.applyMenuBarSetting(false);
    s.menuBarController->uninstall();
    s.applyLocalServerSetting(false);
    EXPECT_EQ(s.cpuService->monitor()->monitoringTask(), nullptr);
    EXPECT_EQ(s.diskService->monitor()->monitoringTask(), nullptr);
    EXPECT_FALSE(s.menuBarController->isInstalled());
    EXPECT_FALSE(s.statsServer->isRunning());
}

TEST(AppServices, SettingChangesReachTheServicesWithNoWindowAndOnlyAfterCreation) {
    AppHarness h([](UserDefaults& d) { d.setBool(AppSettings::menuBarKey, true); });
    AppServices& s = *h.services;
    ASSERT_EQ(MainWindowController::shared(), nullptr);
    // The stored value is launch's to apply.
    EXPECT_FALSE(s.cpuService->menuBarActive());
    EXPECT_FALSE(s.batteryService->isMonitoring());

    s.settings->setMenuBarEnabled(false);
    s.settings->setMenuBarEnabled(true);
    EXPECT_TRUE(s.cpuService->menuBarActive());
    EXPECT_TRUE(s.batteryService->isMonitoring());
    s.settings->setMenuBarEnabled(false);
    EXPECT_FALSE(s.cpuService->menuBarActive());
    EXPECT_FALSE(s.batteryService->isMonitoring());
    EXPECT_FALSE(s.menuBarController->isInstalled());

    s.settings->setLocalServerEnabled(true);
    EXPECT_TRUE(s.cpuService->serverActive());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return s.statsServer->isRunning(); }));
    s.settings->setLocalServerEnabled(false);
    EXPECT_FALSE(s.cpuService->serverActive());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !s.statsServer->isRunning(); }));

    s.settings->setNetworkRecordingEnabled(false);
    EXPECT_FALSE(s.networkService->recordingActive());
    s.settings->setNetworkRecordingEnabled(true);
    EXPECT_TRUE(s.networkService->recordingActive());
}

TEST(AppServices, StayAliveRuleReadsCurrentSettings) {
    AppHarness h([](UserDefaults& d) { d.setBool(AppSettings::networkRecordingKey, false); });
    const auto rule = h.services->backgroundFeaturesEnabled();
    AppSettings& settings = *h.services->settings;
    EXPECT_FALSE(rule());
    settings.setLocalServerEnabled(true);
    EXPECT_TRUE(rule());
    settings.setLocalServerEnabled(false);
    settings.setMenuBarEnabled(true);
    EXPECT_TRUE(rule());
    settings.setMenuBarEnabled(false);
    settings.setNetworkRecordingEnabled(true);
    EXPECT_TRUE(rule());
}

TEST(KeepAwakeService, RestoresStoredChoicesOrDefaults) {
    AppHarness stored([](UserDefaults& d) {
        d.setString(QStringLiteral("keepAwakeDuration"), QStringLiteral("oneHour"));
        d.setString(QStringLiteral("keepAwakeMode"), QStringLiteral("lidClosed"));
    });
    EXPECT_EQ(stored.services->keepAwakeService->duration(), KeepAwakeDuration::oneHour);
    EXPECT_EQ(stored.services->keepAwakeService->mode(), KeepAwakeMode::lidClosed);
    EXPECT_FALSE(stored.services->keepAwakeService->isActive());

    AppHarness odd([](UserDefaults& d) {
        d.setString(QStringLiteral("keepAwakeDuration"), QStringLiteral("twoHours"));
        d.remove(QStringLiteral("keepAwakeMode"));
    });
    EXPECT_EQ(odd.services->keepAwakeService->duration(), KeepAwakeDuration::thirtyMinutes);
    EXPECT_EQ(odd.services->keepAwakeService->mode(), KeepAwakeMode::displayOn);
}

}  // namespace
