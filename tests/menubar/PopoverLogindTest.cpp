// The popover's keep-awake controls and "Sleep Now" over the Linux layer, against a mocked
// logind and screensaver on private buses.
#include "menubar/MenuBarFixture.h"
#include "menubar/ui/MenuBarController.h"
#include "menubar/ui/MenuBarStatsPopover.h"
#include "menubar/ui/PopoverControls.h"
#include "menubar/ui/PopoverSections.h"
#include "platform/linux/DBusPowerAssertions.h"
#include "platform/linux/LinuxPowerTool.h"
#include "power/PrivateBuses.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using Names = PrivateBuses::Names;
const QString idleSleep = QStringLiteral("idle:sleep (Pellmont, Pellmont Keep Awake, block)");
const QString display = QStringLiteral("Pellmont, Pellmont Keep Awake");

class PopoverLogindTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(buses.isValid());
        ASSERT_TRUE(buses.startMock(QStringLiteral("logind"), QStringLiteral("org.freedesktop.login1"), true));
        ASSERT_TRUE(buses.startMock(TestSupport::fixture(QStringLiteral("dbusmock/screensaver.py")),
                                    QStringLiteral("org.freedesktop.ScreenSaver"), false));
        assertions = std::make_unique<DBusPowerAssertions>(buses.system(), buses.session());
        keepAwake = std::make_unique<KeepAwakeService>(s.defaults, *assertions);
        tool = std::make_unique<LinuxPowerTool>(buses.system(), QDir::homePath());
        power = std::make_unique<PowerScheduleService>(s.defaults, *tool);
        controller = std::make_unique<MenuBarController>();
        controller->setStatusItemFactory([](StatusArea) { return new FakeStatusItem; });
        s.handTo(*controller);
        controller->services.keepAwakeService = keepAwake.get();
        controller->services.powerService = power.get();
        controller->install();
        controller->togglePopover({});
        ASSERT_TRUE(controller->popover()->isVisible());
    }
    void TearDown() override {
        // The controller before the services it shows, the services before the buses.
        controller.reset();
        power.reset();
        tool.reset();
        keepAwake.reset();
        assertions.reset();
    }

    SleepWakeSection* sleepWake() const { return controller->popover()->sleepWakeSection(); }
    // Clicks as a user would: the popover's queued refresh runs before the next click.
    void click(QAbstractButton* button) {
        button->click();
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    bool holds(const Names& logind, const Names& screenSaver) const {
        return TestSupport::waitUntil(
            [&] { return buses.logindLocks() == logind && buses.screenSaverLocks() == screenSaver; },
            std::chrono::seconds(20));
    }

    PrivateBuses buses;  // first: everything below talks to these buses
    MenuBarServices s;
    std::unique_ptr<DBusPowerAssertions> assertions;
    std::unique_ptr<KeepAwakeService> keepAwake;
    std::unique_ptr<LinuxPowerTool> tool;
    std::unique_ptr<PowerScheduleService> power;
    std::unique_ptr<MenuBarController> controller;
};

}  // namespace

TEST_F(PopoverLogindTest, ChipAndSwitchTakeAndReleaseTheLocks) {
    ASSERT_TRUE(holds({}, {}));
    EXPECT_FALSE(sleepWake()->keepAwakeSwitch()->isOn());
    click(sleepWake()->chip(2));
    EXPECT_TRUE(keepAwake->isActive());
    EXPECT_TRUE(holds({idleSleep}, {display}));

    click(sleepWake()->keepAwakeSwitch());
    EXPECT_FALSE(keepAwake->isActive());
    EXPECT_TRUE(holds({}, {}));

    // The switch alone starts a session with the stored duration, and ends it again.
    click(sleepWake()->keepAwakeSwitch());
    EXPECT_TRUE(keepAwake->isActive());
    EXPECT_EQ(keepAwake->duration(), KeepAwakeDuration::oneHour);
    EXPECT_TRUE(holds({idleSleep}, {display}));
    EXPECT_TRUE(sleepWake()->keepAwakeSwitch()->isOn());
    click(sleepWake()->keepAwakeSwitch());
    EXPECT_TRUE(holds({}, {}));
}

TEST_F(PopoverLogindTest, SleepNowSuspendsOnce) {
    QSignalSpy finished(power.get(), &PowerScheduleService::sleepNowFinished);
    click(sleepWake()->sleepNowButton());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !finished.isEmpty(); }, std::chrono::seconds(20)));
    EXPECT_EQ(finished.at(0).at(0).toInt(), 0) << finished.at(0).at(1).toString().toStdString();
    // A second suspend would follow at once if the click ran it twice.
    TestSupport::spin(std::chrono::milliseconds(500));
    const auto calls = buses.logindCalls(QStringLiteral("Suspend"));
    ASSERT_TRUE(calls.has_value());
    EXPECT_EQ(calls->size(), 1u);
    EXPECT_EQ(finished.size(), 1);
}
