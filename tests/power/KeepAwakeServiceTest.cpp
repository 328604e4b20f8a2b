/*
 * Takes a keep-awake session from its stored choices to the locks it holds, with
 * FakePowerAssertions recording the live locks and, where a test asks, refusing or delaying them.
 * The service reads its time from the fixture's own counter, so a test moves time with advance()
 * and then calls checkExpiry() to have the session ended. Choices pass between services through
 * the shared defaults, which is how a restart is played. make() has to come before status() or any
 * use of the service, because the pointer starts out null.
 */
#include "core/UserDefaults.h"
#include "power/KeepAwakeService.h"
#include "support/FakePower.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using Type = PowerAssertionType;

// The service is declared last and so destroyed first, while the defaults, the assertions and the
// clock value it works with still exist.
struct KeepAwake : ::testing::Test {
    UserDefaults defaults{QDir::homePath() + QStringLiteral("/keepawake.conf")};
    FakePowerAssertions assertions;
    // In milliseconds, the unit expiresAt() is compared in.
    qint64 now = 1'000'000;
    std::unique_ptr<KeepAwakeService> service;

    // Calling this again plays a restart over the same defaults. The new service is built before
    // the old one is destroyed, and references or spies on the old one must not be used
    // afterwards.
    KeepAwakeService& make() {
        // The lambda reads the counter on each call, so changing it also moves the time of a
        // service that already exists.
        service = std::make_unique<KeepAwakeService>(defaults, assertions, nullptr,
                                                     [this] { return now; });
        return *service;
    }
    // Moves the counter without ending a session or running events. Fractions below a millisecond
    // are cut off.
    void advance(double seconds) { now += static_cast<qint64>(seconds * 1000); }
    // A missing text becomes a visible placeholder, so a comparison without a session fails
    // readably.
    QString status() const { return service->statusText().value_or(QStringLiteral("<none>")); }
};

TEST(KeepAwakeTexts, RawValuesAndLengths) {
    const struct {
        KeepAwakeDuration d;
        const char* raw;
        // No value stands for a session without a limit, which keeps it apart from a length of
        // zero.
        std::optional<int> length;
    } durations[] = {{KeepAwakeDuration::tenMinutes, "tenMinutes", 600},
                     {KeepAwakeDuration::thirtyMinutes, "thirtyMinutes", 1800},
                     {KeepAwakeDuration::oneHour, "oneHour", 3600},
                     {KeepAwakeDuration::infinite, "infinite", std::nullopt}};
    for (const auto& c : durations) {
        EXPECT_EQ(rawValue(c.d), QLatin1String(c.raw));
        // The raw names are what the defaults store, so a name that did not read back would lose
        // the user's choice at the next start.
        EXPECT_EQ(keepAwakeDurationFromRaw(QLatin1String(c.raw)), c.d);
        EXPECT_EQ(lengthSeconds(c.d), c.length);
    }
    for (KeepAwakeMode m :
         {KeepAwakeMode::displayOn, KeepAwakeMode::displayOff, KeepAwakeMode::lidClosed})
        EXPECT_EQ(keepAwakeModeFromRaw(rawValue(m)), m);
    // Unknown names give nothing rather than a fallback, and the match is case-sensitive:
    // DisplayOn differs from displayOn in one letter.
    EXPECT_EQ(keepAwakeDurationFromRaw(QStringLiteral("twoHours")), std::nullopt);
    EXPECT_EQ(keepAwakeModeFromRaw(QStringLiteral("DisplayOn")), std::nullopt);
}

TEST(KeepAwakeTexts, FormatRemaining) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{3600, "1h 00m"}, {5430, "1h 30m"}, {3599.5, "1h 00m"}, {42, "42s"},
                 {0.3, "1s"},      {59.2, "1m"},     {61, "1m"},         {1800, "30m"},
                 {60, "1m"},       {7199, "1h 59m"}};
    for (const auto& c : cases)
        EXPECT_EQ(KeepAwakeService::formatRemaining(c.seconds), QLatin1String(c.text)) << c.seconds;
}

TEST_F(KeepAwake, RestoresChoicesAndPersistsEveryAssignment) {
    make();
    EXPECT_EQ(service->duration(), KeepAwakeDuration::thirtyMinutes);
    EXPECT_EQ(service->mode(), KeepAwakeMode::displayOn);
    EXPECT_FALSE(defaults.contains(QStringLiteral("keepAwakeDuration")));  // not written back

    QSignalSpy durationSpy(service.get(), &KeepAwakeService::durationChanged);
    service->setDuration(KeepAwakeDuration::thirtyMinutes);  // same value: stored, not announced
    EXPECT_EQ(defaults.stringObject(QStringLiteral("keepAwakeDuration")),
              QStringLiteral("thirtyMinutes"));
    EXPECT_EQ(durationSpy.count(), 0);
    service->setDuration(KeepAwakeDuration::oneHour);
    service->setMode(KeepAwakeMode::lidClosed);
    // The change to one hour is the single announcement; the earlier assignment of the same value
    // added none.
    EXPECT_EQ(durationSpy.count(), 1);

    make();
    EXPECT_EQ(service->duration(), KeepAwakeDuration::oneHour);
    EXPECT_EQ(service->mode(), KeepAwakeMode::lidClosed);
    // The choices survive a restart, but a running session does not.
    EXPECT_FALSE(service->isActive());
    EXPECT_EQ(service->statusText(), std::nullopt);
}

TEST_F(KeepAwake, EachModeTakesExactlyItsAssertions) {
    const struct {
        KeepAwakeMode mode;
        // A multiset, so a lock taken twice or left over from the previous mode makes the
        // comparison fail.
        std::multiset<Type> taken;
    } cases[] = {
        {KeepAwakeMode::displayOn,
         {Type::preventUserIdleSystemSleep, Type::preventUserIdleDisplaySleep}},
        {KeepAwakeMode::displayOff, {Type::preventUserIdleSystemSleep}},
        {KeepAwakeMode::lidClosed, {Type::preventUserIdleSystemSleep, Type::preventLidSleep}},
    };
    make();
    for (const auto& c : cases) {
        service->setMode(c.mode);
        // Nothing is deactivated between the cases, so activating again has to replace the locks
        // of the mode before.
        service->activate();
        EXPECT_EQ(assertions.live(), c.taken) << rawValue(c.mode).toStdString();
        EXPECT_EQ(assertions.lastName, QStringLiteral("Pellmont Keep Awake"));
    }
    // Switching from lid-closed to display-on gives the lid override back before the display lock.
    service->setMode(KeepAwakeMode::displayOn);
    service->activate();
    EXPECT_EQ(assertions.live(), cases[0].taken);
    // Zero is the id of a lock that is not held.
    EXPECT_EQ(service->clamshellConnection(), 0u);
    service->deactivate();
    EXPECT_TRUE(assertions.live().empty());
    EXPECT_EQ(service->systemAssertionID(), 0u);
}

TEST_F(KeepAwake, TimedSessionCountsDownAndEnds) {
    make();
    service->setDuration(KeepAwakeDuration::tenMinutes);
    service->activate();
    EXPECT_EQ(status(), QStringLiteral("Active · 10m left"));
    // Ten minutes are 600 seconds, or 600'000 on the millisecond clock.
    EXPECT_EQ(service->expiresAt(), now + 600'000);

    // A later chip restarts the full length from then.
    advance(300);
    EXPECT_EQ(status(), QStringLiteral("Active · 5m left"));
    service->setDuration(KeepAwakeDuration::oneHour);
    service->activate();
    // The hour runs from this moment; the five minutes left of the first session are not added.
    EXPECT_EQ(status(), QStringLiteral("Active · 1h 00m left"));

    // Leaves 42 of the 3600 seconds, below the minute where the text changes to seconds.
    advance(3600 - 42);
    EXPECT_EQ(status(), QStringLiteral("Active · 42s left"));
    advance(42);
    // With nothing left the session still counts as active until checkExpiry() ends it, and the
    // text covers that gap.
    EXPECT_EQ(status(), QStringLiteral("Active · Ending…"));
    service->checkExpiry();
    EXPECT_FALSE(service->isActive());
    EXPECT_EQ(service->statusText(), std::nullopt);
    EXPECT_EQ(service->expiresAt(), std::nullopt);
    EXPECT_TRUE(assertions.live().empty());
}

TEST_F(KeepAwake, NoLimitNeverExpires) {
    make();
    service->activate();  // 30 minutes by default
    service->setDuration(KeepAwakeDuration::infinite);
    // Activating again must drop the expiry set by the first session. If it stayed, the two hours
    // below would pass its 30 minutes and end the session.
    service->activate();
    EXPECT_EQ(service->expiresAt(), std::nullopt);
    advance(7200);
    service->checkExpiry();
    EXPECT_TRUE(service->isActive());
    EXPECT_EQ(status(), QStringLiteral("Active · No limit"));
}

TEST_F(KeepAwake, TimeAsleepCountsTowardTheSession) {
    // The service's clock keeps running through a suspend; the first check after it ends the
    // session, without waiting for the full length on a clock that stood still.
    make();
    service->setDuration(KeepAwakeDuration::thirtyMinutes);
    service->activate();
    advance(3 * 3600);
    service->checkExpiry();
    EXPECT_FALSE(service->isActive());
}

TEST_F(KeepAwake, CountdownTicksOnceASecond) {
    make();
    service->setDuration(KeepAwakeDuration::tenMinutes);
    service->activate();
    QSignalSpy ticks(service.get(), &KeepAwakeService::countdownTickChanged);
    // Waits in real time with the event loop running, as the fixture's counter stands still here.
    ASSERT_TRUE(ticks.wait(10000));
    EXPECT_EQ(service->countdownTick(), 1);
    service->deactivate();
    // Deactivating resets the count, so the next session starts again from zero.
    EXPECT_EQ(service->countdownTick(), 0);
    service->deactivate();  // while inactive: nothing visible changes
    EXPECT_FALSE(service->isActive());
}

TEST_F(KeepAwake, StatusSaysWhichLockIsMissing) {
    const struct {
        KeepAwakeMode mode;
        // A refused lock earns a hint only if the mode asks for it: displayOff takes no display
        // lock, so refusing that one leaves the plain text. With two refusals the system sleep
        // hint comes before the lid hint.
        std::set<Type> refused;
        const char* status;
    } cases[] = {
        {KeepAwakeMode::displayOn, {}, "Active · 30m left"},
        {KeepAwakeMode::displayOn,
         {Type::preventUserIdleSystemSleep},
         "Active · 30m left · sleep not blocked"},
        {KeepAwakeMode::displayOn,
         {Type::preventUserIdleDisplaySleep},
         "Active · 30m left · display may sleep"},
        {KeepAwakeMode::displayOff, {Type::preventUserIdleDisplaySleep}, "Active · 30m left"},
        {KeepAwakeMode::lidClosed,
         {Type::preventLidSleep},
         "Active · 30m left · lid sleep not blocked"},
        {KeepAwakeMode::lidClosed,
         {Type::preventUserIdleSystemSleep, Type::preventLidSleep},
         "Active · 30m left · sleep not blocked · lid sleep not blocked"},
    };
    for (const auto& c : cases) {
        assertions.unavailable = c.refused;
        make();
        service->setMode(c.mode);
        service->activate();
        // A refused lock does not stop the session; it shows in the text alone.
        EXPECT_TRUE(service->isActive());
        EXPECT_EQ(status(), QString::fromUtf8(c.status));
    }
}

TEST_F(KeepAwake, LateRefusalShowsOnceItArrives) {
    assertions.deferred = {Type::preventUserIdleSystemSleep, Type::preventUserIdleDisplaySleep};
    make();
    service->activate();
    EXPECT_EQ(status(), QStringLiteral("Active · 30m left"));  // still on its way
    // Created after activate(), so it counts only the changes the late answers cause.
    QSignalSpy statusSpy(service.get(), &KeepAwakeService::statusTextChanged);
    assertions.settle(Type::preventUserIdleSystemSleep, PowerAssertionState::held);
    assertions.settle(Type::preventUserIdleDisplaySleep, PowerAssertionState::failed);
    EXPECT_EQ(status(), QStringLiteral("Active · 30m left · display may sleep"));
    EXPECT_GE(statusSpy.count(), 1);
}

TEST_F(KeepAwake, QuitEndsTheSession) {
    make();
    service->setMode(KeepAwakeMode::lidClosed);
    service->activate();
    ASSERT_FALSE(assertions.live().empty());
    // Queued so that it runs once exec() has started; a quit() before that would have no effect.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    // The service object still exists here, so it was the quit that ended the session and not its
    // destructor.
    EXPECT_FALSE(service->isActive());
    EXPECT_TRUE(assertions.live().empty());
}

}  // namespace
