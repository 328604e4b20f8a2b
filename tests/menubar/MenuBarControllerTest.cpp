// The controller's install guards, the popover toggle, openApp and quit, over a fake status item.
#include "menubar/PopoverFigures.h"
#include "menubar/ui/MenuBarController.h"
#include "menubar/ui/MenuBarStatsPopover.h"
#include "menubar/MenuBarFixture.h"
#include "platform/linux/StatvfsVolumeCapacityReader.h"
#include "server/Loopback.h"
#include "server/StatsServer.h"
#include "support/BatteryReadings.h"
#include "support/FakeApplicationPlatform.h"
#include "support/TestSupport.h"
#include "ui/DarkLook.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/statvfs.h>

namespace {

// Stands in for the desktop: `probe()` returns whatever `area` the test last set and counts the
// calls, while the stored callback lets a test announce a change by calling `changed()` itself.
struct FixedProbe : StatusAreaProbe {
    StatusArea area = StatusArea::systemTray;
    int probes = 0;
    StatusArea probe() override {
        ++probes;
        return area;
    }
    // Each call replaces the stored callback, so handing over an empty function ends the watching.
    // The tray test relies on this after `uninstall()`.
    void watch(std::function<void()> f) override { changed = std::move(f); }
    std::function<void()> changed;
};

// Holds a controller whose status items are fakes. The services are not assigned here: a test
// calls `assignAll()` before `install()`, which otherwise makes nothing.
class MenuBarControllerTest : public ::testing::Test {
protected:
    MenuBarControllerTest() {
        // Records the area of each request and every item made. The controller deletes the items,
        // so the fixture keeps only `QPointer`s, which turn null when that happens.
        controller.setStatusItemFactory([this](StatusArea a) {
            areas.append(a);
            auto* item = new FakeStatusItem;
            // A 24 by 24 item at the top edge of the screen, which is why the popover is later
            // expected at y = 24.
            item->rect = QRect(1000, 0, 24, 24);
            items.append(item);
            return item;
        });
    }
    void assignAll() { s.handTo(controller); }
    // The unchecked cast holds because the factory above makes nothing but `FakeStatusItem`s.
    FakeStatusItem* item() const { return static_cast<FakeStatusItem*>(controller.statusItem()); }

    // The services, the probe and the platform are declared before the controller that uses them,
    // so they are destroyed after it. Keep this order.
    MenuBarServices s;
    FixedProbe probe;
    FakeApplicationPlatform app;
    MenuBarController controller{&probe, &app};
    QVector<StatusArea> areas;
    QVector<QPointer<FakeStatusItem>> items;
};

}  // namespace

TEST_F(MenuBarControllerTest, InstallNeedsEveryServiceAndHappensOnce) {
    // Each of the eight services missing in turn: nothing is made.
    const std::function<void(Services&)> clear[] = {
        [](Services& s) { s.cpuService = nullptr; },
        [](Services& s) { s.memoryService = nullptr; },
        [](Services& s) { s.diskService = nullptr; },
        [](Services& s) { s.networkService = nullptr; },
        [](Services& s) { s.batteryService = nullptr; },
        [](Services& s) { s.audioService = nullptr; },
        [](Services& s) { s.powerService = nullptr; },
        [](Services& s) { s.keepAwakeService = nullptr; },
    };
    for (int missing = 0; missing < 8; ++missing) {
        // Restores the service cleared in the previous round, so that exactly one is missing each
        // time.
        assignAll();
        clear[missing](controller.services);
        controller.install();
        EXPECT_FALSE(controller.isInstalled()) << missing;
    }
    EXPECT_TRUE(items.isEmpty());
    // The services are checked before the desktop is asked, so a refused install doesn't even
    // probe.
    EXPECT_EQ(probe.probes, 0);

    assignAll();
    controller.install();
    ASSERT_TRUE(controller.isInstalled());
    // Remembered to show that the second `install()` keeps the same content widget instead of
    // building another.
    QWidget* content = controller.popover()->contentWidget();
    controller.install();
    EXPECT_EQ(items.size(), 1);
    EXPECT_EQ(controller.popover()->contentWidget(), content);
    EXPECT_EQ(areas, QVector<StatusArea>{StatusArea::systemTray});
    // The item shows the services' figures from the start.
    EXPECT_EQ(item()->updates, 1);
    EXPECT_EQ(item()->values, controller.labelValues());
    EXPECT_DOUBLE_EQ(item()->values.cpu, 40);
    EXPECT_DOUBLE_EQ(item()->values.download, 1536);
}

TEST_F(MenuBarControllerTest, UninstallRemovesTheItemAndReinstallAsksTheDesktopAgain) {
    controller.uninstall();  // nothing installed: nothing happens
    EXPECT_FALSE(controller.isInstalled());
    assignAll();
    controller.install();
    // Both are watched through `QPointer`, since the test has to see the old item and the old
    // content actually deleted, not merely replaced.
    QPointer<FakeStatusItem> first = items.last();
    QPointer<QWidget> firstContent = controller.popover()->contentWidget();
    controller.togglePopover({});
    ASSERT_TRUE(controller.popover()->isVisible());

    controller.uninstall();
    EXPECT_FALSE(controller.isInstalled());
    // The item must be gone as soon as `uninstall()` returns; no events are processed in between.
    EXPECT_TRUE(first.isNull());
    EXPECT_FALSE(controller.popover()->isVisible());

    // Even with no status area the install succeeds: the factory is still asked for an item, this
    // time with `none`.
    probe.area = StatusArea::none;
    controller.install();
    ASSERT_TRUE(controller.isInstalled());
    EXPECT_NE(controller.statusItem(), nullptr);
    EXPECT_EQ(areas, (QVector<StatusArea>{StatusArea::systemTray, StatusArea::none}));
    // The old content may be deleted later than the item, so the test waits here. The expectation
    // that follows is what reports a content that never goes away.
    TestSupport::waitUntil([&] { return firstContent.isNull(); });
    EXPECT_TRUE(firstContent.isNull());  // a fresh content
    EXPECT_NE(controller.popover()->contentWidget(), nullptr);
}

TEST_F(MenuBarControllerTest, TheItemFollowsTheTrayWhileInstalled) {
    assignAll();
    controller.install();
    ASSERT_TRUE(probe.changed);
    QPointer<FakeStatusItem> trayItem = items.last();
    // Opened before the changes so that the test can see it close when its item is replaced.
    controller.togglePopover({});
    ASSERT_TRUE(controller.popover()->isVisible());

    // Each step: what the desktop offers now, and whether a new item replaces the last one.
    struct Step {
        StatusArea area;
        bool replaced;
    };
    const Step steps[] = {{StatusArea::systemTray, false},  // a change that changes nothing
                          {StatusArea::none, true},         // the panel went away
                          {StatusArea::none, false},
                          {StatusArea::systemTray, true},  // it came back
                          {StatusArea::notifierWatcher, true}};
    QVector<StatusArea> expected{StatusArea::systemTray};
    for (const Step& step : steps) {
        // A `QPointer` rather than an address: a new item could be allocated where the old one
        // was, and comparing addresses would then miss the replacement.
        QPointer<FakeStatusItem> before = item();
        probe.area = step.area;
        probe.changed();
        EXPECT_EQ(controller.statusArea(), step.area);
        EXPECT_EQ(before.isNull(), step.replaced) << int(step.area);
        if (step.replaced) expected << step.area;
        EXPECT_EQ(item()->values, controller.labelValues());  // the figures from the start
    }
    // Five announcements but only three replacements: with the first install the factory has seen
    // `systemTray`, `none`, `systemTray`, `notifierWatcher`.
    EXPECT_EQ(areas, expected);
    EXPECT_TRUE(trayItem.isNull());
    EXPECT_FALSE(controller.popover()->isVisible());  // it was beside the item that went away
    item()->click();
    EXPECT_TRUE(controller.popover()->isVisible());  // the new item opens it

    controller.uninstall();
    EXPECT_FALSE(probe.changed);  // no more watching once uninstalled
}

TEST_F(MenuBarControllerTest, ClicksToggleThePopoverNextToTheItem) {
    controller.togglePopover({});  // not installed: nothing
    EXPECT_FALSE(controller.popover()->isVisible());
    assignAll();
    controller.install();
    // The click position plays no part while the item has a geometry: the expected place below is
    // worked out from `item()->rect` alone.
    item()->click(QPoint(5, 5));
    MenuBarStatsPopover* pop = controller.popover();
    ASSERT_TRUE(pop->isVisible());
    EXPECT_EQ(pop->width(), 360);
    EXPECT_LE(pop->height(), 820);
    EXPECT_EQ(pop->y(), 24);  // below the item, whose panel is at the top
    EXPECT_EQ(pop->pos(),
              popoverPosition(item()->rect, pop->size(), pop->screen()->availableGeometry()));
    item()->click();
    EXPECT_FALSE(pop->isVisible());

    // A host without geometry: the pointer is the anchor.
    item()->rect = QRect();
    // With an empty rectangle the click position becomes a 1 by 1 anchor at (600, 400), placed by
    // the same `popoverPosition` rule.
    item()->click(QPoint(600, 400));
    ASSERT_TRUE(pop->isVisible());
    EXPECT_EQ(pop->pos(), popoverPosition(QRect(600, 400, 1, 1), pop->size(),
                                          pop->screen()->availableGeometry()));
    QTest::keyClick(pop, Qt::Key_Escape);
    EXPECT_FALSE(pop->isVisible());
}

TEST_F(MenuBarControllerTest, ThePressThatClosesThePopoverDoesNotReopenIt) {
    assignAll();
    controller.install();
    item()->click();
    MenuBarStatsPopover* pop = controller.popover();
    ASSERT_TRUE(pop->isVisible());
    // A press outside the panel (on the item) closes it; the item then reports the same click.
    QTest::mousePress(pop, Qt::LeftButton, {}, QPoint(-20, -10));
    EXPECT_FALSE(pop->isVisible());
    // This click belongs to the press that has just closed the popover, so it is swallowed. Only
    // one click is: the next one opens the popover again.
    item()->click();
    EXPECT_FALSE(pop->isVisible());
    item()->click();
    EXPECT_TRUE(pop->isVisible());
}

TEST_F(MenuBarControllerTest, LabelRedrawsOncePerTurnHoweverManyFiguresChange) {
    assignAll();
    controller.install();
    // The count is compared with this starting value because installing has already updated the
    // item once.
    const int before = item()->updates;
    // 50 of the 100 new ticks are busy, which gives the 50% expected below.
    s.readers.ticks->advance(50, 0, 50, 0);
    s.cpu.monitor()->sample();
    // (8 + 4 + 0) of 16 GiB in use gives the expected 75%.
    s.readers.memory->next = MemoryStats{8ull << 30, 4ull << 30, 0, 16ull << 30};
    s.memory.monitor()->sample();
    s.interfaces->push(9000, 9000);
    s.network.monitor()->sampleThroughput();
    // Three services have new figures, yet nothing is redrawn until the event loop runs; then a
    // single update carries them all.
    EXPECT_EQ(item()->updates, before);
    QCoreApplication::processEvents();
    EXPECT_EQ(item()->updates, before + 1);
    EXPECT_DOUBLE_EQ(item()->values.cpu, 50);
    EXPECT_DOUBLE_EQ(item()->values.memory, 75);

    s.setBattery(laptopBatteryReading());
    QCoreApplication::processEvents();
    EXPECT_EQ(item()->values.batteryTime, QStringLiteral("3:20"));

    controller.uninstall();
    // The service outlives the installed item and still takes samples, so a new figure must not
    // reach the item that was deleted.
    s.cpu.monitor()->sample();
    QCoreApplication::processEvents();  // no item, no redraw, no crash
}

TEST_F(MenuBarControllerTest, OpenAppBringsAWindowForwardOrOpensTheMainWindow) {
    int opened = 0;
    controller.openMainWindow = [&] { ++opened; };
    assignAll();
    controller.install();
    app.policy = ActivationPolicy::accessory;

    struct Case {
        // A window counts as one to bring forward only when both flags are true. In the second
        // case each window has just one of them, so the main window is opened instead.
        QVector<WindowState> windows;
        int wantOpened;
    } cases[] = {
        {{}, 1},                              // no window at all
        {{{false, true}, {true, false}}, 1},  // closed main window, visible popover-like window
        {{{true, true}}, 0},                  // main window merely behind others
    };
    for (const Case& c : cases) {
        opened = 0;
        app.windowList = c.windows;
        const int activations = app.activations;
        // Opens the popover first, so that `openApp()` can be seen to close it.
        item()->click();
        ASSERT_TRUE(controller.popover()->isVisible());
        controller.openApp();
        EXPECT_FALSE(controller.popover()->isVisible());
        EXPECT_EQ(opened, c.wantOpened);
        EXPECT_EQ(app.policy, ActivationPolicy::regular);
        EXPECT_EQ(app.activations, activations + 1);
    }

    // Without the closure only the policy and the activation happen.
    controller.openMainWindow = nullptr;
    app.windowList = {};
    controller.openApp();
    // Three activations from the cases above and one from this call.
    EXPECT_EQ(app.activations, 4);
}

TEST_F(MenuBarControllerTest, FooterButtonsOpenTheAppAndQuit) {
    int opened = 0;
    controller.openMainWindow = [&] { ++opened; };
    assignAll();
    controller.install();
    QWidget* content = controller.popover()->contentWidget();
    // The buttons are found by object name, so renaming them in the popover breaks this test.
    auto* open = content->findChild<QAbstractButton*>(QStringLiteral("openApp"));
    auto* quit = content->findChild<QAbstractButton*>(QStringLiteral("quit"));
    ASSERT_TRUE(open && quit);
    item()->click();
    open->click();
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(controller.popover()->isVisible());
    EXPECT_EQ(app.terminations, 0);
    // The popover is already closed, but its content still exists and `click()` works on a hidden
    // button. The fake platform only counts the termination, so the test process goes on.
    quit->click();
    EXPECT_EQ(app.terminations, 1);
}

TEST_F(MenuBarControllerTest, SystemSectionsAgreeWithTheStatsServer) {
    s.setBattery(laptopBatteryReading());
    // 256 GiB, of which 160 GiB are reserved for root: 20 GiB used, 76 GiB free.
    struct statvfs volume {};
    volume.f_frsize = 4096;
    // In blocks of 4 KiB, 64 << 20 blocks make 256 GiB. Used is blocks minus free, 5 << 20 or 20
    // GiB; `f_bavail` gives the 76 GiB free, and the 40 << 20 between the two free counts are the
    // reserved 160 GiB.
    volume.f_blocks = 64 << 20;
    volume.f_bfree = 59 << 20;
    volume.f_bavail = 19 << 20;
    s.readers.capacity->next = StatvfsVolumeCapacityReader::dfCapacity(volume);
    // The new capacity has to be read before the popover opens and the server publishes, as both
    // take their disk figures from this service.
    s.disk.monitor()->refreshCapacity();
    assignAll();
    controller.install();
    item()->click();
    const SystemSectionTexts t = controller.popover()->systemTexts();

    StatsServer server(Loopback::freePort());
    server.setCpu(&s.cpu);
    server.setMemory(&s.memory);
    server.setDisk(&s.disk);
    server.setNetwork(&s.network);
    server.start();  // publishes the figures it answers from
    ASSERT_TRUE(server.hasListener());
    // Asks the server object directly, without sending a request over a socket.
    const Http::Response r =
        server.answer(Http::Request{QStringLiteral("GET"), QStringLiteral("/stats"), {}, {}});
    const auto j = nlohmann::json::parse(r.body.toStdString());

    // The server's raw numbers go through the popover's own text functions, so both sides must
    // hold the same figure. The literal texts beside these checks pin the figure itself, which
    // agreement alone would not.
    EXPECT_EQ(t.cpuValue, percentText(j["cpu"]["usagePercent"].get<double>()));
    EXPECT_EQ(t.cpuValue, QStringLiteral("40%"));
    EXPECT_EQ(t.cpuDetail, cpuDetailText(j["cpu"]["userPercent"].get<double>(),
                                         j["cpu"]["systemPercent"].get<double>()));
    EXPECT_EQ(t.memoryValue, percentText(j["memory"]["usagePercent"].get<double>()));
    EXPECT_EQ(t.memoryDetail, usedFreeText(j["memory"]["usedGB"].get<double>(),
                                           j["memory"]["freeGB"].get<double>()));
    EXPECT_EQ(t.diskValue, percentText(j["disk"]["usagePercent"].get<double>()));
    EXPECT_EQ(t.diskDetail,
              usedFreeText(j["disk"]["usedGB"].get<double>(), j["disk"]["freeGB"].get<double>()));
    // 20 / (20 + 76) is 20.8%, shown as 21%. The reserved space is left out of the percentage
    // though `totalGB` includes it; 20 of 256 would give 8%.
    EXPECT_EQ(t.diskValue, QStringLiteral("21%"));
    EXPECT_EQ(t.diskDetail, QStringLiteral("20.0 GB used · 76.0 GB free"));
    EXPECT_EQ(j["disk"]["totalGB"].get<double>(), 256.0);
    EXPECT_EQ(t.download, rateText("↓", j["network"]["downloadBytesPerSec"].get<double>()));
    EXPECT_EQ(t.upload, rateText("↑", j["network"]["uploadBytesPerSec"].get<double>()));
    // 1536 bytes per second divided by 1024 is 1.5K.
    EXPECT_EQ(t.download, QStringLiteral("↓ 1.5K/s"));
    EXPECT_TRUE(t.battery);
    EXPECT_EQ(t.batteryValue, QStringLiteral("45%"));
    EXPECT_EQ(t.batteryDetail,
              QStringLiteral("On Battery · 3h 20m remaining · 312 cycles · Normal"));
}

TEST_F(MenuBarControllerTest, BatterySectionFollowsTheReading) {
    assignAll();
    controller.install();
    item()->click();
    MenuBarStatsPopover* pop = controller.popover();
    EXPECT_FALSE(pop->systemTexts().battery);
    const int without = pop->height();
    s.setBattery(laptopBatteryReading());
    // The section may appear only after events are processed, so the test waits before it compares
    // the heights.
    TestSupport::waitUntil([&] { return pop->systemTexts().battery; });
    EXPECT_TRUE(pop->systemTexts().battery);
    EXPECT_GT(pop->height(), without);
}

TEST_F(MenuBarControllerTest, EveryPopoverControlTheKeyboardReachesShowsTheFocusRing) {
    applyDarkLook(*qApp);
    assignAll();
    controller.install();
    item()->click();
    MenuBarStatsPopover* pop = controller.popover();
    ASSERT_TRUE(pop->isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pop));
    // Returns the brighter of the two pixels just left of the control, at half its height. The
    // ring lies outside the control, so the whole popover is grabbed instead of the control alone.
    auto ring = [&](QWidget* control) {
        const QImage image = pop->grab().toImage();
        const QPoint left = control->mapTo(pop, QPoint(0, control->height() / 2));
        int best = 0;
        for (int dx = 1; dx <= 2; ++dx)
            best = std::max(best, qGray(image.pixel(left.x() - dx, left.y())));
        return best;
    };
    // The brightness beside each visible control that Tab can reach, measured before any Tab
    // press, as the baseline for the same spot once focused.
    QHash<QWidget*, int> unfocused;
    for (QWidget* w : pop->findChildren<QWidget*>())
        if (w->isVisible() && (w->focusPolicy() & Qt::TabFocus)) unfocused.insert(w, ring(w));
    ASSERT_FALSE(unfocused.isEmpty());
    QList<QWidget*> reached;
    // Tab goes round in a circle, so the loop ends at the first control seen twice. The limit of
    // 60 stops it if that never happens.
    for (int i = 0; i < 60; ++i) {
        // The key goes to the focused widget, or to the popover while nothing has the focus yet.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : pop,
                        Qt::Key_Tab);
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        if (reached.contains(focused)) break;
        reached << focused;
        // Focus must brighten the spot by more than 40 of the 255 grey levels, so a slight change
        // in shade doesn't pass for a ring.
        EXPECT_GT(ring(focused), unfocused.value(focused) + 40)
            << focused->metaObject()->className() << " " << focused->accessibleName().toStdString()
            << " " << focused->mapTo(pop, QPoint(0, 0)).x() << ","
            << focused->mapTo(pop, QPoint(0, 0)).y();
    }
    // Guards against a focus circle that closes too early, which would leave most controls
    // unchecked while the loop still passes.
    EXPECT_GE(reached.size(), 8);
}
