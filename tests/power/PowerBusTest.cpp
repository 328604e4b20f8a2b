// Keep-awake and Sleep Now over the Linux layer, against a mocked logind and screensaver on
// private buses.
#include "core/UserDefaults.h"
#include "platform/linux/DBusPowerAssertions.h"
#include "platform/linux/LinuxPowerTool.h"
#include "platform/linux/LogindWakeNotifier.h"
#include "power/KeepAwakeService.h"
#include "power/PowerScheduleService.h"
#include "power/PrivateBuses.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDir>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <set>

namespace {

using Names = PrivateBuses::Names;
const QString logind = QStringLiteral("org.freedesktop.login1");
const QString screenSaver = QStringLiteral("org.freedesktop.ScreenSaver");

// Each test gets a fresh fixture. buses is declared first and so destroyed last, after everything
// that talks over its connections is gone.
struct OverBuses : ::testing::Test {
    PrivateBuses buses;
    UserDefaults defaults{QDir::homePath() + QStringLiteral("/bus.conf")};
    // The service's clock, in milliseconds. It moves only when a test changes it, so the time left
    // in a status text does not depend on how long the test ran.
    qint64 now = 5'000'000;
    std::unique_ptr<DBusPowerAssertions> assertions;
    std::unique_ptr<KeepAwakeService> service;

    void SetUp() override {
        // A fatal failure in SetUp skips the test body but still runs TearDown, which then resets
        // pointers that may be null; that is harmless for a unique_ptr.
        ASSERT_TRUE(buses.isValid());
        ASSERT_TRUE(buses.startMock(QStringLiteral("logind"), logind, true));
        ASSERT_TRUE(buses.startMock(TestSupport::fixture(QStringLiteral("dbusmock/screensaver.py")),
                                    screenSaver, false));
        assertions = std::make_unique<DBusPowerAssertions>(buses.system(), buses.session());
        service = std::make_unique<KeepAwakeService>(defaults, *assertions, nullptr,
                                                     [this] { return now; });
    }
    void TearDown() override {
        // The service was handed a reference to *assertions, so it has to go first.
        service.reset();
        assertions.reset();
    }

    Names logindLocks() const { return buses.logindLocks(); }
    Names screenSaverLocks() const { return buses.screenSaverLocks(); }
    // Locks are taken and released by messages, so the state is polled until both sets match.
    // Equality is exact: a lock too many fails just like one missing.
    bool holds(const Names& logindWant, const Names& screenSaverWant) const {
        return TestSupport::waitUntil(
            [&] { return logindLocks() == logindWant && screenSaverLocks() == screenSaverWant; },
            std::chrono::seconds(20));
    }
    // This is true at the first poll that finds no locks, even if a request is still on its way. A
    // test that races a request has to wait before asking.
    bool holdsNothing() const { return holds({}, {}); }
};

// The order is that of logind's Inhibit call: what is blocked, then who, why and the mode in
// brackets.
const QString idleSleep = QStringLiteral("idle:sleep (Pellmont, Pellmont Keep Awake, block)");
const QString lidSwitch =
    QStringLiteral("handle-lid-switch (Pellmont, Pellmont Keep Awake, block)");
const QString display = QStringLiteral("Pellmont, Pellmont Keep Awake");

TEST_F(OverBuses, EachModeHoldsExactlyItsLocksUntilDeactivated) {
    // The modes all block idle and sleep. displayOn adds the screensaver lock, lidClosed adds the
    // lid switch, and displayOff adds nothing, so the display may go dark.
    const struct {
        KeepAwakeMode mode;
        Names logind, screenSaver;
    } cases[] = {
        {KeepAwakeMode::displayOn, {idleSleep}, {display}},
        {KeepAwakeMode::displayOff, {idleSleep}, {}},
        {KeepAwakeMode::lidClosed, {idleSleep, lidSwitch}, {}},
    };
    for (const auto& c : cases) {
        service->setMode(c.mode);
        service->activate();
        EXPECT_TRUE(holds(c.logind, c.screenSaver)) << rawValue(c.mode).toStdString();
        EXPECT_EQ(service->statusText(), QStringLiteral("Active · 30m left"));
        service->deactivate();
        // Waiting for the release here also keeps one case's locks from being counted in the next.
        EXPECT_TRUE(holdsNothing()) << rawValue(c.mode).toStdString();
    }
    // A mode change of a running session swaps the locks: no lid lock left behind.
    service->setMode(KeepAwakeMode::lidClosed);
    service->activate();
    ASSERT_TRUE(holds({idleSleep, lidSwitch}, {}));
    service->setMode(KeepAwakeMode::displayOn);
    // There is no deactivate() in between: activating the running session again must both drop the
    // lid lock and take the screensaver lock.
    service->activate();
    EXPECT_TRUE(holds({idleSleep}, {display}));
}

TEST_F(OverBuses, ExpiryAndQuitGiveTheLocksBack) {
    service->setDuration(KeepAwakeDuration::tenMinutes);
    service->activate();
    ASSERT_TRUE(holds({idleSleep}, {display}));
    // Ten minutes is 600'000 ms, so the clock goes from 5'000'000 to 5'600'000, exactly the end of
    // the session. Reaching the end already counts as expired.
    now += 600'000;
    service->checkExpiry();
    EXPECT_FALSE(service->isActive());
    EXPECT_TRUE(holdsNothing());

    service->setMode(KeepAwakeMode::lidClosed);
    service->activate();
    ASSERT_TRUE(holds({idleSleep, lidSwitch}, {}));
    // quit() does nothing before the event loop runs, so it is queued to fire once exec() has
    // started. Nothing here calls deactivate(): leaving the loop has to end the session by itself.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    EXPECT_FALSE(service->isActive());
    EXPECT_TRUE(holdsNothing());
}

TEST_F(OverBuses, ReleasedBeforeTheAnswerCameIsStillGivenBack) {
    // Deactivating at once, while the lock requests are on their way.
    service->activate();
    service->deactivate();
    // Without this pause holdsNothing() could succeed before the requests had even arrived. The
    // wait leaves time for a late grant to show up as a lock that nobody gives back.
    TestSupport::spin(std::chrono::milliseconds(300));
    EXPECT_TRUE(holdsNothing());
}

TEST_F(OverBuses, SleepNowSuspendsThroughLogind) {
    LinuxPowerTool tool(buses.system(), QDir::homePath());
    PowerScheduleService schedule(defaults, tool);
    QSignalSpy finished(&schedule, &PowerScheduleService::sleepNowFinished);
    schedule.sleepNow();
    // wait() only sees signals emitted while it is waiting, so this also requires that sleepNow()
    // returns before the result is reported.
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_EQ(finished.at(0).at(0).toInt(), 0);

    const auto calls = buses.logindCalls(QStringLiteral("Suspend"));
    ASSERT_TRUE(calls.has_value());
    const std::vector<QVariantList>& seen = *calls;
    ASSERT_EQ(seen.size(), 1u);
    // Non-interactive: never waits on a password prompt.
    EXPECT_EQ(seen[0].value(0).toBool(), false);
}

// One notifier serves the power tool and the battery service: one listener's stop leaves the
// other listening, and the last one's stop ends the watch.
TEST_F(OverBuses, WakeNotifierListensWhileAnyListenerRemains) {
    LogindWakeNotifier notifier(buses.system());
    QSignalSpy woke(&notifier, &WakeNotifier::didWake);
    // logind sends PrepareForSleep with true before sleeping and with false after waking. The
    // lambda has the mock send the false one, then makes sure that it has been handled before the
    // caller counts.
    auto sleepEnds = [&] {
        const QDBusMessage reply = PrivateBuses::ask(
            buses.system(), logind, QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("EmitSignal"),
            {QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
             QStringLiteral("b"), QVariant::fromValue(QVariantList{false})});
        ASSERT_NE(reply.type(), QDBusMessage::ErrorMessage) << reply.errorMessage().toStdString();
        // The signal went out before the answer; a second round trip on the connection has it read.
        PrivateBuses::ask(buses.system(), logind, QStringLiteral("/org/freedesktop/login1"),
                          QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    };

    // Two starts stand for two listeners on the one notifier, and each must succeed.
    ASSERT_TRUE(notifier.start());
    ASSERT_TRUE(notifier.start());
    notifier.stop();
    sleepEnds();
    // One listener is left, and one wake gives one didWake.
    EXPECT_EQ(woke.count(), 1);

    notifier.stop();
    sleepEnds();
    // Still 1: with the second stop the last listener is gone, so this wake passes unnoticed.
    EXPECT_EQ(woke.count(), 1);
    notifier.stop();  // one too many: nothing to end

    // The surplus stop must not take the listener count below zero, or this start would only bring
    // it back to zero and the next wake would be missed.
    ASSERT_TRUE(notifier.start());
    sleepEnds();
    EXPECT_EQ(woke.count(), 2);
}

namespace {

// Starts two notifiers twice each on no bus, says on stderr what the platform category logged,
// and ends the process.
[[noreturn]] void startWakeNotifiersWithoutBus() {
    // qInstallMessageHandler takes a plain function pointer, so the lambda cannot capture; static
    // variables are how it hands its counts back.
    static int infos = 0;
    static int others = 0;
    static QString said;
    qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            if (QByteArray(context.category) != "pellmont.platform") return;
            if (type == QtInfoMsg) {
                ++infos;
                said = text;
            } else {
                ++others;
            }
        });
    const QDBusConnection none = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("no-bus"));
    // Two notifiers with two starts each make four failed starts, of which only one may be logged.
    for (int i = 0; i < 2; ++i) {
        LogindWakeNotifier notifier(none);
        // A start that succeeded would print ahead of the summary and break the match, which is
        // anchored at the start of stderr.
        if (notifier.start() || notifier.start()) std::fprintf(stderr, "started\n");
    }
    std::fprintf(stderr, "infos %d, others %d: %s\n", infos, others, qPrintable(said));
    std::fflush(stderr);
    // _Exit skips destructors and exit handlers, so nothing can log or change the exit code after
    // the summary.
    std::_Exit(0);
}

}  // namespace

// Without a system bus nothing fails, so the notifier says so as information, once for the
// process however many notifiers start. A fresh process of its own, since once is per process.
TEST(WakeNotifierWithoutBus, SaysSoOnceAsInformation) {
    // The threadsafe style runs the test binary anew for the child. A plain fork would inherit the
    // parent's memory, where an earlier test may already have used up the one message.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(startWakeNotifiersWithoutBus(), ::testing::ExitedWithCode(0),
                "^infos 1, others 0: No system bus, so waking from sleep is not noticed \\(Failed "
                "to connect to socket /nonexistent/bus");
}

TEST(PowerOverPortal, PortalStandsInWhereLogindAndScreenSaverAreMissing) {
    PrivateBuses buses;
    ASSERT_TRUE(buses.isValid());
    ASSERT_TRUE(buses.startMock(TestSupport::fixture(QStringLiteral("dbusmock/portal.py")),
                                QStringLiteral("org.freedesktop.portal.Desktop"), false));
    const auto portalFlags = [&] {
        const QDBusMessage reply = PrivateBuses::ask(
            buses.session(), QStringLiteral("org.freedesktop.portal.Desktop"),
            QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("ListInhibitors"));
        QList<uint> flags;
        if (reply.type() == QDBusMessage::ReplyMessage)
            reply.arguments().value(0).value<QDBusArgument>() >> flags;
        return flags;
    };
    UserDefaults defaults(QDir::homePath() + QStringLiteral("/portal.conf"));
    DBusPowerAssertions assertions(buses.system(), buses.session());
    KeepAwakeService service(defaults, assertions);
    service.activate();
    // Suspend (4) for the system, idle (8) for the display.
    EXPECT_TRUE(TestSupport::waitUntil(
        [&] {
            // The comparison is ordered: the system's request has to be listed before the
            // display's.
            return portalFlags() == QList<uint>{4, 8};
        },
        std::chrono::seconds(20)));
    // The portal can list a request before its answer has reached this process, so the held state
    // is awaited separately.
    EXPECT_TRUE(TestSupport::waitUntil(
        [&] { return assertions.state(service.displayAssertionID()) == PowerAssertionState::held; },
        std::chrono::seconds(20)));
    // No "not blocked" note follows the time left, so the portal's locks count in full.
    EXPECT_EQ(service.statusText(), QStringLiteral("Active · 30m left"));
    service.deactivate();
    EXPECT_TRUE(
        TestSupport::waitUntil([&] { return portalFlags().isEmpty(); }, std::chrono::seconds(20)));
}

TEST(PowerWithoutServices, SessionRunsAndSaysWhatIsNotHeld) {
    // A bus with neither logind nor a screensaver on it, then no bus at all.
    PrivateBuses buses;
    ASSERT_TRUE(buses.isValid());
    UserDefaults defaults(QDir::homePath() + QStringLiteral("/none.conf"));
    const QDBusConnection none = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("no-bus"));
    const struct {
        QDBusConnection system, session;
    } cases[] = {{buses.system(), buses.session()}, {none, none}};
    // Both cases must read the same to the user: services missing from a working bus, and no
    // connection at all.
    for (const auto& c : cases) {
        DBusPowerAssertions assertions(c.system, c.session);
        KeepAwakeService service(defaults, assertions);
        service.setMode(KeepAwakeMode::lidClosed);
        service.activate();
        EXPECT_TRUE(TestSupport::waitUntil(
            [&] {
                return service.statusText() ==
                       QStringLiteral(
                           "Active · 30m left · sleep not blocked · lid sleep not blocked");
            },
            std::chrono::seconds(20)))
            << service.statusText().value_or(QString()).toStdString();
        // The notes follow the mode: the one about the lid goes and the one about the display
        // comes, while sleep stays unblocked in both.
        service.setMode(KeepAwakeMode::displayOn);
        service.activate();
        EXPECT_TRUE(TestSupport::waitUntil(
            [&] {
                return service.statusText() ==
                       QStringLiteral("Active · 30m left · sleep not blocked · display may sleep");
            },
            std::chrono::seconds(20)))
            << service.statusText().value_or(QString()).toStdString();
        // Failing to get a lock does not end the session; it keeps counting down and only the
        // status text tells.
        EXPECT_TRUE(service.isActive());

        LinuxPowerTool tool(c.system, QDir::homePath());
        const PowerToolResult slept = tool.run({QStringLiteral("sleepnow")});
        // With nobody to ask, the command reports -1 and a message instead of the 0 of a
        // successful suspend.
        EXPECT_EQ(slept.exitStatus, -1);
        EXPECT_FALSE(slept.message.isEmpty());
    }
}

}  // namespace
