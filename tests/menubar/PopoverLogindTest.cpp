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

#include <QDBusMessage>
#include <QImage>

#include <QAbstractButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using Names = PrivateBuses::Names;
// The form in which PrivateBuses lists a lock held at logind. A single lock covers both idle and
// sleep.
const QString idleSleep = QStringLiteral("idle:sleep (Pellmont, Pellmont Keep Awake, block)");
const QString display = QStringLiteral("Pellmont, Pellmont Keep Awake");

// Builds the real power classes over private buses, so a click in the popover travels through the
// service and D-Bus to the mock, and the tests read the result back from the mock.
class PopoverLogindTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(buses.isValid());
        // Without this mock the name is absent from the private system bus, which is the desktop
        // PopoverNoLogindTest needs.
        if (withLogind) {
            ASSERT_TRUE(buses.startMock(QStringLiteral("logind"),
                                        QStringLiteral("org.freedesktop.login1"), true));
        }
        ASSERT_TRUE(buses.startMock(TestSupport::fixture(QStringLiteral("dbusmock/screensaver.py")),
                                    QStringLiteral("org.freedesktop.ScreenSaver"), false));
        assertions = std::make_unique<DBusPowerAssertions>(buses.system(), buses.session());
        keepAwake = std::make_unique<KeepAwakeService>(s.defaults, *assertions);
        tool = std::make_unique<LinuxPowerTool>(buses.system(), QDir::homePath());
        power = std::make_unique<PowerScheduleService>(s.defaults, *tool);
        controller = std::make_unique<MenuBarController>();
        controller->setStatusItemFactory([](StatusArea) { return new FakeStatusItem; });
        s.handTo(*controller);
        // handTo() has just set the fixture's own services over fakes. These two replace them, and
        // that has to happen before install() so that the popover is built on the ones that talk
        // to the buses.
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
        // Handling one event can queue another, so a single round might stop halfway through a
        // refresh.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    // Lock calls reach the mocks some time after the click, so both lists are polled until they
    // match at the same moment. It returns false if that has not happened within 20 seconds.
    bool holds(const Names& logind, const Names& screenSaver) const {
        return TestSupport::waitUntil(
            [&] {
                return buses.logindLocks() == logind && buses.screenSaverLocks() == screenSaver;
            },
            std::chrono::seconds(20));
    }

    bool withLogind = true;
    // Members are destroyed in reverse order, so the buses also outlast everything else when
    // SetUp() stops early.
    PrivateBuses buses;  // first: everything below talks to these buses
    MenuBarServices s;
    std::unique_ptr<DBusPowerAssertions> assertions;
    std::unique_ptr<KeepAwakeService> keepAwake;
    std::unique_ptr<LinuxPowerTool> tool;
    std::unique_ptr<PowerScheduleService> power;
    std::unique_ptr<MenuBarController> controller;
};

// The same desktop with no logind on the system bus.
class PopoverNoLogindTest : public PopoverLogindTest {
protected:
    // Set in the constructor because SetUp(), which reads it, runs after it.
    PopoverNoLogindTest() { withLogind = false; }
};

// The whole text of a label is on screen: not cut, and as tall as its lines need.
void expectWhole(PopLabel* label) {
    EXPECT_TRUE(label->isVisible());
    EXPECT_FALSE(label->isElided()) << label->text().toStdString();
    // A wrapped label can be visible and not elided and still lose its last line, so its height is
    // compared with what the text needs at this width.
    EXPECT_GE(label->height(), label->heightForWidth(label->width()))
        << label->text().toStdString();
}

}  // namespace

TEST_F(PopoverLogindTest, ChipAndSwitchTakeAndReleaseTheLocks) {
    // Makes sure that neither mock holds a lock to begin with, so those seen later come from the
    // clicks.
    ASSERT_TRUE(holds({}, {}));
    EXPECT_FALSE(sleepWake()->keepAwakeSwitch()->isOn());
    click(sleepWake()->chip(2));
    EXPECT_TRUE(keepAwake->isActive());
    EXPECT_TRUE(holds({idleSleep}, {display}));

    // The switch also ends a session that a chip started, and both locks must go with it.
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
    // Connected before the click, so the signal cannot be missed.
    QSignalSpy finished(power.get(), &PowerScheduleService::sleepNowFinished);
    click(sleepWake()->sleepNowButton());
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return !finished.isEmpty(); }, std::chrono::seconds(20)));
    // The first argument is the result, 0 for success, and the second is the message, printed if
    // the check fails.
    EXPECT_EQ(finished.at(0).at(0).toInt(), 0) << finished.at(0).at(1).toString().toStdString();
    // A second suspend would follow at once if the click ran it twice.
    TestSupport::spin(std::chrono::milliseconds(500));
    const auto calls = buses.logindCalls(QStringLiteral("Suspend"));
    // The list is optional, so a failed query to the mock is told apart from a list with no calls.
    ASSERT_TRUE(calls.has_value());
    EXPECT_EQ(calls->size(), 1u);
    EXPECT_EQ(finished.size(), 1);
}

// A "Sleep Now" that logind refuses, or that finds no logind, says why under the button until
// the popover closes; a keep-awake session whose lock was refused says so in orange.
TEST_F(PopoverLogindTest, RefusedSleepNowSaysWhyUntilThePopoverCloses) {
    // Replaces the mock's Suspend with one that takes the same boolean but raises an error, as
    // logind does when it wants the user to authenticate.
    const QDBusMessage added = PrivateBuses::ask(
        buses.system(), QStringLiteral("org.freedesktop.login1"),
        QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.DBus.Mock"),
        QStringLiteral("AddMethod"),
        {QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Suspend"),
         QStringLiteral("b"), QString(),
         QStringLiteral(
             "raise dbus.exceptions.DBusException('Interactive authentication required.', "
             "name='org.freedesktop.DBus.Error.InteractiveAuthorizationRequired')")});
    // If the mock did not accept the new method, Suspend would still succeed and the wait for a
    // failure text would run out without saying why.
    ASSERT_EQ(added.type(), QDBusMessage::ReplyMessage) << added.errorMessage().toStdString();
    EXPECT_TRUE(sleepWake()->sleepNowFailure().isEmpty());
    click(sleepWake()->sleepNowButton());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !sleepWake()->sleepNowFailure().isEmpty(); },
                                       std::chrono::seconds(20)));
    EXPECT_TRUE(sleepWake()->sleepNowFailure().contains(QStringLiteral("authentication")))
        << sleepWake()->sleepNowFailure().toStdString();
    auto* reason = sleepWake()->findChild<PopLabel*>(QStringLiteral("sleepNowFailure"));
    ASSERT_TRUE(reason);
    // The text is set before the layout has given the label its place, so its size is waited for
    // as well before it is measured.
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return reason->isVisible() && reason->height() > 0; }));
    expectWhole(reason);
    // Both rectangles are mapped to the section, because positions in two different parents cannot
    // be compared.
    const QRect button(sleepWake()->sleepNowButton()->mapTo(sleepWake(), QPoint()),
                       sleepWake()->sleepNowButton()->size());
    const QRect text(reason->mapTo(sleepWake(), QPoint()), reason->size());
    EXPECT_GE(text.top(), button.bottom()) << "under the button";
    EXPECT_LT(text.top() - button.bottom(), 20);

    // The reason belongs to one opening of the popover. The section and its label survive the
    // closing, so the text has to be cleared, or it would show up again next time.
    controller->togglePopover({});  // closes
    ASSERT_FALSE(controller->popover()->isVisible());
    controller->togglePopover({});
    ASSERT_TRUE(controller->popover()->isVisible());
    EXPECT_TRUE(sleepWake()->sleepNowFailure().isEmpty());
    EXPECT_FALSE(reason->isVisible());
}

TEST_F(PopoverNoLogindTest, WithoutLogindTheFailuresShowAndEveryTextIsWhole) {
    click(sleepWake()->chip(2));
    // The session counts as active even though no sleep lock can be had. That is why the status
    // line has to tell the user that sleep is not blocked.
    ASSERT_TRUE(keepAwake->isActive());
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return sleepWake()->statusLine().contains(QStringLiteral("sleep not blocked")); },
        std::chrono::seconds(20)))
        << sleepWake()->statusLine().toStdString();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    PopLabel* status = sleepWake()->statusLabel();
    EXPECT_EQ(status->color(), PopoverPalette::orange());
    expectWhole(status);
    // Drawn in orange, not green.
    const QImage shot = status->grab().toImage();
    // Counts pixels in broad colour bands, since smoothed letter edges blend with the background.
    // More than ten orange ones show that the text was really drawn, and a single green one means
    // the normal colour was used somewhere.
    int orange = 0, green = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (c.red() > 180 && c.green() > 100 && c.green() < 190 && c.blue() < 90) ++orange;
            if (c.green() > 150 && c.red() < 120 && c.blue() < 140) ++green;
        }
    EXPECT_GT(orange, 10);
    EXPECT_EQ(green, 0);

    click(sleepWake()->sleepNowButton());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !sleepWake()->sleepNowFailure().isEmpty(); },
                                       std::chrono::seconds(20)));
    auto* reason = sleepWake()->findChild<PopLabel*>(QStringLiteral("sleepNowFailure"));
    ASSERT_TRUE(reason);
    // Gives the layout time to make room for the new text before it is measured.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    expectWhole(reason);
    // Every label of the section shows its whole text, or offers it as its tooltip.
    for (PopLabel* label : sleepWake()->findChildren<PopLabel*>()) {
        // A hidden label may never have been laid out, so its size says nothing.
        if (!label->isVisible()) continue;
        SCOPED_TRACE(label->text().toStdString());
        if (label->isElided()) {
            // Cutting a text is allowed only if the tooltip carries all of it.
            EXPECT_EQ(label->toolTip(), label->text());
        } else {
            EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        }
    }
}
