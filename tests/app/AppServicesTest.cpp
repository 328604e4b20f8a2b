/*
 * Checks what the service container does at each stage: construction, launch, and settings changed
 * while it exists. A harness builds the container over stored settings that a test can prepare
 * first; launch then connects the services, creates the main window controller and applies the
 * stored switches. The services do their work on demand, so the tests look at menu bar, server and
 * page flags and at whether a monitoring loop exists. Results that arrive from another thread or
 * the event loop are polled with waitUntil.
 */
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

// The delegate keeps a reference to the harness and looks up the container when it needs it.
// Declare the harness first, so that it outlives the delegate.
std::unique_ptr<AppDelegate> makeDelegate(AppHarness& h) {
    return std::make_unique<AppDelegate>(h.app, [&h]() -> AppServices& { return *h.container; });
}

TEST(AppServices, ConstructionStartsNothing) {
    // The harness builds the container but does not launch it, so what runs here was started by a
    // constructor.
    AppHarness h;
    AppServices& s = *h.container;
    EXPECT_FALSE(s.hasLaunched());
    EXPECT_EQ(s.services.cpuService->monitor()->monitoringTask(), nullptr);
    EXPECT_EQ(s.services.memoryService->monitor()->monitoringTask(), nullptr);
    EXPECT_EQ(s.services.diskService->monitor()->monitoringTask(), nullptr);
    EXPECT_FALSE(s.services.networkService->recordingActive());
    EXPECT_FALSE(s.services.statsServer->isRunning());
    // The default port is checked on a plain PlatformServices, because the harness gives its
    // server a port of its own.
    EXPECT_EQ(PlatformServices{}.serverPort, 8765);
    EXPECT_EQ(s.services.statsServer->port(), h.serverPort);
    // The server gets its services during launch; until then it has none to report on.
    EXPECT_EQ(s.services.statsServer->cpu(), nullptr);
    EXPECT_FALSE(s.services.menuBarController->isInstalled());
    EXPECT_TRUE(std::holds_alternative<UpdateService::Idle>(s.services.updateService->state()));
    EXPECT_TRUE(h.powerTool.calls().isEmpty());  // no wake schedule stored
    EXPECT_EQ(MainWindowController::shared(), nullptr);
}

TEST(AppServices, StoredWakeScheduleIsAppliedAtConstruction) {
    // The keys are written out as stored, so renaming one in the service would fail here instead
    // of silently dropping a user's schedule.
    AppHarness h([](UserDefaults& d) {
        d.setBool(QStringLiteral("wakeScheduleEnabled"), true);
        d.setInteger(QStringLiteral("wakeScheduleHour"), 6);
        d.setInteger(QStringLiteral("wakeScheduleMinute"), 50);  // rounded down to 45
    });
    // The command runs off the main thread.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !h.powerTool.calls().isEmpty(); }));
    // Hour 6 and minute 50 come out as "06:45:00", padded to two digits. Comparing the whole list
    // also shows that the command ran only once.
    EXPECT_EQ(h.powerTool.calls(), (QList<QStringList>{{"repeat", "wake", "MTWRFSU", "06:45:00"}}));
}

TEST(AppServices, LaunchWithDefaultsRecordsOnlyAndWiresServices) {
    AppHarness h;
    AppServices& s = *h.container;
    const auto delegate = makeDelegate(h);
    // Launch receives the delegate's own stay-alive rule, the one the last line of this test
    // calls.
    s.launch(delegate->shouldStayAlive);

    ASSERT_NE(MainWindowController::shared(), nullptr);
    EXPECT_FALSE(MainWindowController::shared()->window()->isVisible());  // shown by the delegate
    // With the menu bar, the server and the pages all off there is no demand, so launching leaves
    // these three loops unstarted.
    EXPECT_EQ(s.services.cpuService->monitor()->monitoringTask(), nullptr);
    EXPECT_EQ(s.services.memoryService->monitor()->monitoringTask(), nullptr);
    EXPECT_EQ(s.services.diskService->monitor()->monitoringTask(), nullptr);
    EXPECT_FALSE(s.services.cpuService->menuBarActive());
    EXPECT_FALSE(s.services.cpuService->serverActive());
    EXPECT_TRUE(s.services.networkService->recordingActive());
    EXPECT_FALSE(s.services.menuBarController->isInstalled());
    EXPECT_FALSE(s.services.statsServer->isRunning());
    // Comparing pointers shows that the server and the menu bar use the container's own services
    // and not copies of them.
    EXPECT_EQ(s.services.statsServer->cpu(), s.services.cpuService);
    EXPECT_EQ(s.services.statsServer->network(), s.services.networkService);
    EXPECT_EQ(s.services.menuBarController->services.keepAwakeService, s.services.keepAwakeService);
    EXPECT_EQ(s.services.menuBarController->services.powerService, s.services.powerService);
    // The state was Idle after construction, so launch is what began the update check.
    EXPECT_TRUE(std::holds_alternative<UpdateService::Checking>(s.services.updateService->state()));
    EXPECT_TRUE(delegate->shouldStayAlive());  // recording is on
}

TEST(AppServices, LaunchRunsOnce) {
    AppHarness h;
    const auto delegate = makeDelegate(h);
    h.container->launch(delegate->shouldStayAlive);
    MainWindowController* first = MainWindowController::shared();
    // The first launch left this at Checking. Putting it back to Idle makes a second check
    // visible, as it would set Checking again.
    h.container->services.updateService->setState(UpdateService::Idle{});

    h.container->launch(delegate->shouldStayAlive);
    // The same pointer means that the second launch did not build another window controller.
    EXPECT_EQ(MainWindowController::shared(), first);
    EXPECT_TRUE(
        std::holds_alternative<UpdateService::Idle>(h.container->services.updateService->state()));
}

TEST(AppServices, LaunchAppliesStoredSwitches) {
    // Recording is off here so that it cannot be mistaken for the demand that the other two
    // switches create.
    AppHarness h([](UserDefaults& d) {
        d.setBool(AppSettings::menuBarKey, true);
        d.setBool(AppSettings::localServerKey, true);
        d.setBool(AppSettings::networkRecordingKey, false);
    });
    AppServices& s = *h.container;
    const auto delegate = makeDelegate(h);
    s.launch(delegate->shouldStayAlive);

    // The flags are read through the common base, so one loop covers four services. The page flag
    // stays false because no page has been opened.
    for (DemandFlags* service :
         std::initializer_list<DemandFlags*>{s.services.cpuService, s.services.memoryService,
                                             s.services.diskService, s.services.networkService}) {
        EXPECT_TRUE(service->menuBarActive());
        EXPECT_TRUE(service->serverActive());
        EXPECT_FALSE(service->pageActive());
    }
    // Compare the launch with defaults, where this is null: here the two demands are what started
    // the loop.
    EXPECT_NE(s.services.cpuService->monitor()->monitoringTask(), nullptr);
    EXPECT_TRUE(s.services.menuBarController->isInstalled());
    EXPECT_FALSE(s.services.networkService->recordingActive());

    // Turning both off again stops the demand-driven loops and removes the status item.
    s.applyMenuBarSetting(false);
    // The test removes the status item itself, as applyMenuBarSetting is used here for the
    // services' demand flags.
    s.services.menuBarController->uninstall();
    // The server flag still holds the loops after the menu bar is off; they have to stop only when
    // the last demand goes.
    s.applyLocalServerSetting(false);
    EXPECT_EQ(s.services.cpuService->monitor()->monitoringTask(), nullptr);
    EXPECT_EQ(s.services.diskService->monitor()->monitoringTask(), nullptr);
    EXPECT_FALSE(s.services.menuBarController->isInstalled());
    EXPECT_FALSE(s.services.statsServer->isRunning());
}

TEST(AppServices, SettingChangesReachTheServicesWithNoWindowAndOnlyAfterCreation) {
    // Launch is never called in this test, so every change seen below comes from the container
    // listening to the settings.
    AppHarness h([](UserDefaults& d) { d.setBool(AppSettings::menuBarKey, true); });
    AppServices& s = *h.container;
    ASSERT_EQ(MainWindowController::shared(), nullptr);
    // The stored value is launch's to apply.
    EXPECT_FALSE(s.services.cpuService->menuBarActive());
    EXPECT_FALSE(s.services.batteryService->isMonitoring());

    // The stored value is already true, so going through false makes the next line a real change.
    s.services.settings->setMenuBarEnabled(false);
    s.services.settings->setMenuBarEnabled(true);
    EXPECT_TRUE(s.services.cpuService->menuBarActive());
    // The battery service follows the menu bar switch as well, starting and stopping with it.
    EXPECT_TRUE(s.services.batteryService->isMonitoring());
    s.services.settings->setMenuBarEnabled(false);
    EXPECT_FALSE(s.services.cpuService->menuBarActive());
    EXPECT_FALSE(s.services.batteryService->isMonitoring());
    EXPECT_FALSE(s.services.menuBarController->isInstalled());

    s.services.settings->setLocalServerEnabled(true);
    EXPECT_TRUE(s.services.cpuService->serverActive());
    // The demand flags change within the call, but the server may start and stop later, so its
    // state is polled.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return s.services.statsServer->isRunning(); }));
    s.services.settings->setLocalServerEnabled(false);
    EXPECT_FALSE(s.services.cpuService->serverActive());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !s.services.statsServer->isRunning(); }));

    // Recording is on in the settings but has not been started, since that is left to launch.
    // Switching it off and on again shows that the change alone starts it.
    s.services.settings->setNetworkRecordingEnabled(false);
    EXPECT_FALSE(s.services.networkService->recordingActive());
    s.services.settings->setNetworkRecordingEnabled(true);
    EXPECT_TRUE(s.services.networkService->recordingActive());
}

TEST(AppServices, StayAliveRuleReadsCurrentSettings) {
    AppHarness h([](UserDefaults& d) { d.setBool(AppSettings::networkRecordingKey, false); });
    // The rule is fetched once and called after every change, so it must read the settings on each
    // call and not keep their values.
    const auto rule = h.container->backgroundFeaturesEnabled();
    AppSettings& settings = *h.container->services.settings;
    EXPECT_FALSE(rule());
    settings.setLocalServerEnabled(true);
    EXPECT_TRUE(rule());
    // The switch tested before is turned off each time, so the server, the menu bar and recording
    // are shown to be enough one by one.
    settings.setLocalServerEnabled(false);
    settings.setMenuBarEnabled(true);
    EXPECT_TRUE(rule());
    settings.setMenuBarEnabled(false);
    settings.setNetworkRecordingEnabled(true);
    EXPECT_TRUE(rule());
}

TEST(KeepAwakeService, RestoresStoredChoicesOrDefaults) {
    // Restoring brings back the choices only. The service must not be active afterwards, even with
    // a duration and mode stored.
    AppHarness stored([](UserDefaults& d) {
        d.setString(QStringLiteral("keepAwakeDuration"), QStringLiteral("oneHour"));
        d.setString(QStringLiteral("keepAwakeMode"), QStringLiteral("lidClosed"));
    });
    EXPECT_EQ(stored.container->services.keepAwakeService->duration(), KeepAwakeDuration::oneHour);
    EXPECT_EQ(stored.container->services.keepAwakeService->mode(), KeepAwakeMode::lidClosed);
    EXPECT_FALSE(stored.container->services.keepAwakeService->isActive());

    AppHarness odd([](UserDefaults& d) {
        // "twoHours" is not a duration the service accepts, so it falls back to thirty minutes.
        // The mode is removed to cover the other case, a key that is absent, which gives
        // displayOn.
        d.setString(QStringLiteral("keepAwakeDuration"), QStringLiteral("twoHours"));
        d.remove(QStringLiteral("keepAwakeMode"));
    });
    EXPECT_EQ(odd.container->services.keepAwakeService->duration(),
              KeepAwakeDuration::thirtyMinutes);
    EXPECT_EQ(odd.container->services.keepAwakeService->mode(), KeepAwakeMode::displayOn);
}

}  // namespace
