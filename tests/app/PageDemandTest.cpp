// Visiting and leaving pages starts and stops exactly the sampling of their live cards.
#include "app/ui/AppServices.h"
#include "app/ui/ContentView.h"
#include "hardware/BatteryMonitoringService.h"
#include "hardware/CameraMonitoringService.h"
#include "monitors/CPUMonitoringService.h"
#include "monitors/DiskMonitoringService.h"
#include "monitors/MemoryMonitoringService.h"
#include "network/NetworkMonitoringService.h"
#include "support/AppHarness.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

TEST(PageDemand, eachLiveCardHoldsItsServiceOnlyWhileItsPageIsShown) {
    AppHarness h;
    AppServices& s = *h.container;
    ContentView view(s.environment());
    view.resize(1280, 860);
    view.show();

    const auto expectOnly = [&](std::optional<SpecCategory> shown) {
        const std::string page = shown ? title(*shown).toStdString() : "none";
        EXPECT_EQ(s.services.cpuService->pageActive(), shown == SpecCategory::cpu) << page;
        EXPECT_EQ(s.services.memoryService->pageActive(), shown == SpecCategory::ram) << page;
        EXPECT_EQ(s.services.diskService->pageActive(), shown == SpecCategory::storage) << page;
        EXPECT_EQ(s.services.networkService->pageActive(), shown == SpecCategory::network) << page;
        EXPECT_EQ(s.services.batteryService->pageActive(), shown == SpecCategory::battery) << page;
        EXPECT_EQ(s.services.batteryService->isMonitoring(), shown == SpecCategory::battery)
            << page;
        EXPECT_EQ(s.services.cameraService->pageActive(), shown == SpecCategory::camera) << page;
        EXPECT_EQ(s.services.cameraService->isPolling(), shown == SpecCategory::camera) << page;
    };

    // A new page comes on screen once the event loop has shown it.
    const auto select = [&](std::optional<SidebarSelection> selection) {
        view.setSelection(selection);
        TestSupport::spin(std::chrono::milliseconds(5));
    };
    for (SpecCategory category : allSpecCategories()) {
        select(SidebarSelection::spec(category));
        expectOnly(category);
    }
    // Going back to a page starts its sampling again; the settings page and no page hold nothing.
    select(SidebarSelection::spec(SpecCategory::battery));
    expectOnly(SpecCategory::battery);
    select(SidebarSelection::settings());
    expectOnly(std::nullopt);
    select(SidebarSelection::spec(SpecCategory::camera));
    expectOnly(SpecCategory::camera);
    select(std::nullopt);
    expectOnly(std::nullopt);

    // With the menu bar on, leaving the Battery page keeps the battery refresh running.
    s.applyMenuBarSetting(true);
    select(SidebarSelection::spec(SpecCategory::battery));
    select(SidebarSelection::spec(SpecCategory::summary));
    EXPECT_TRUE(s.services.batteryService->isMonitoring());
    s.applyMenuBarSetting(false);
    EXPECT_FALSE(s.services.batteryService->isMonitoring());
}
