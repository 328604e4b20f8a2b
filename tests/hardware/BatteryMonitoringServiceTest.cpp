/*
 * Checks when the battery service takes a reading: at construction, at each real start, at every
 * interval, on a power source change and after a wake. The Reader counts the calls and supplies
 * the next value, while two fake notifiers record whether they are listening and send their
 * signals on request. Most tests note the count, cause one event and compare the difference. Timed
 * work gets its chance to run through TestSupport::waitUntil() and spin().
 */
#include "hardware/BatteryMonitoringService.h"

#include "platform/PowerSourceNotifier.h"
#include "platform/WakeNotifier.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// With available set to false, start() still counts the attempt but reports failure, like a
// platform without such notifications. fire() sends the signal whether or not anyone has started
// the notifier.
class FakePowerSources : public PowerSourceNotifier {
public:
    bool available = true;
    bool listening = false;
    int starts = 0;
    bool start() override {
        ++starts;
        listening = available;
        return available;
    }
    void stop() override { listening = false; }
    void fire() { Q_EMIT changed(); }
};

// Works like the power source fake, but is owned by the Rig and reaches the service as a plain
// pointer.
class FakeWake : public WakeNotifier {
public:
    bool available = true;
    bool listening = false;
    int starts = 0;
    bool start() override {
        ++starts;
        listening = available;
        return available;
    }
    void stop() override { listening = false; }
    void wake() { Q_EMIT didWake(); }
};

// A reader that counts its calls and returns whatever the test sets.
struct Reader {
    // Both values are shared, so the test can change the next reading and see the count after the
    // service has taken its copy of the function.
    std::shared_ptr<int> calls = std::make_shared<int>(0);
    std::shared_ptr<BatteryInfo> next = std::make_shared<BatteryInfo>();
    BatteryMonitoringService::Reader fn() const {
        // Captures the two pointers and not this, so the function stays valid when the Reader is
        // moved along with its Rig.
        return [c = calls, n = next] {
            ++*c;
            return *n;
        };
    }
};

struct Rig {
    Reader reader;
    // Points into an object whose ownership passes to the service, so it may be used only while
    // the service exists.
    FakePowerSources* power;
    std::unique_ptr<FakeWake> wakeNotifier = std::make_unique<FakeWake>();  // outlives the service
    FakeWake* wake = wakeNotifier.get();
    // Members are destroyed in reverse order, so standing last makes the service go first, while
    // the wake notifier it points to still exists.
    std::unique_ptr<BatteryMonitoringService> service;
};

// The first timing value is the refresh interval. Ten seconds keep the loop from adding readings
// to tests that count them; tests of the loop itself pass a shorter one. The other two values
// govern the retries after a wake.
Rig make(BatteryMonitoringTiming timing = {10s, 20ms, 6}, bool powerAvailable = true) {
    Rig s;
    auto power = std::make_unique<FakePowerSources>();
    power->available = powerAvailable;
    // Must be fetched before the move below, which leaves the unique_ptr empty.
    s.power = power.get();
    s.service =
        std::make_unique<BatteryMonitoringService>(s.reader.fn(), std::move(power), s.wake, timing);
    return s;
}

BatteryInfo onBattery(std::optional<int> remaining, bool charging = false,
                      std::optional<int> toFull = {}) {
    BatteryInfo b;
    b.isPresent = true;
    b.percentage = 50;
    b.isCharging = charging;
    b.timeRemainingMinutes = remaining;
    b.timeToFullChargeMinutes = toFull;
    return b;
}

}  // namespace

TEST(BatteryMonitoringService, constructionReadsOnceAndStartsNothing) {
    Rig s = make();
    EXPECT_EQ(*s.reader.calls, 1);
    EXPECT_FALSE(s.service->isMonitoring());
    EXPECT_FALSE(s.power->listening);
    EXPECT_FALSE(s.wake->listening);

    s.service->stopMonitoring();  // nothing running: nothing happens
    TestSupport::spin(30ms);
    EXPECT_EQ(*s.reader.calls, 1);
}

TEST(BatteryMonitoringService, startIsIdempotentAndEachStartCreatesAnew) {
    Rig s = make();
    s.service->startMonitoring();
    s.service->startMonitoring();
    // One reading from the construction and one from the first start; the second start adds none.
    EXPECT_EQ(*s.reader.calls, 2);
    EXPECT_EQ(s.power->starts, 1);
    EXPECT_TRUE(s.service->hasPowerSourceNotification());
    EXPECT_TRUE(s.service->hasWakeObserver());

    s.service->stopMonitoring();
    EXPECT_FALSE(s.service->isMonitoring());
    EXPECT_FALSE(s.power->listening);
    EXPECT_FALSE(s.wake->listening);
    EXPECT_FALSE(s.service->hasPowerSourceNotification());

    s.service->startMonitoring();
    // A stop ends the registration, so a new start has to register with both notifiers again.
    EXPECT_EQ(s.power->starts, 2);
    EXPECT_EQ(s.wake->starts, 2);
    EXPECT_TRUE(s.service->isMonitoring());
}

TEST(BatteryMonitoringService, refreshLoopReadsEachIntervalAndOnceMoreAfterStop) {
    Rig s = make({40ms, 20ms, 6});
    s.service->startMonitoring();
    const int atStart = *s.reader.calls;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return *s.reader.calls >= atStart + 3; }, 2s));

    s.service->stopMonitoring();
    const int atStop = *s.reader.calls;
    // Spans more than three intervals of 40 ms, so a loop that was still alive would show in the
    // count.
    TestSupport::spin(150ms);
    EXPECT_EQ(*s.reader.calls, atStop + 1);  // the cut-short pass's reading, then nothing
}

TEST(BatteryMonitoringService, powerSourceChangesTakeAReadingAndAreOptional) {
    Rig s = make();
    s.service->startMonitoring();
    *s.reader.next = onBattery(100);
    int changed = 0;
    // Connected after the start, so the signal count covers only what the two fire() calls bring
    // about.
    QObject::connect(s.service.get(), &BatteryMonitoringService::batteryChanged,
                     [&changed] { ++changed; });
    s.power->fire();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return changed == 1; }, 1s));
    EXPECT_EQ(s.service->battery().timeRemainingMinutes, 100);

    // An equal reading replaces nothing that observers could see.
    s.power->fire();
    TestSupport::spin(30ms);
    EXPECT_EQ(changed, 1);

    // No notification on this platform: the loop still runs.
    Rig without = make({30ms, 20ms, 6}, false);
    without.service->startMonitoring();
    EXPECT_FALSE(without.service->hasPowerSourceNotification());
    const int n = *without.reader.calls;
    EXPECT_TRUE(TestSupport::waitUntil([&] { return *without.reader.calls >= n + 2; }, 2s));
}

TEST(BatteryMonitoringService, wakeRetriesEndOnceAnEstimateIsKnown) {
    Rig s = make();
    s.service->startMonitoring();
    *s.reader.next = onBattery(std::nullopt, true, 83);  // charging, time to full known
    const int before = *s.reader.calls;
    s.wake->wake();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return s.service->isRetryingAfterWake(); }, 1s));
    // The reading at the wake already holds the 83 minutes, yet the series is still on: an
    // estimate ends it only when a retry finds it.
    EXPECT_EQ(*s.reader.calls, before + 1);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !s.service->isRetryingAfterWake(); }, 1s));
    TestSupport::spin(100ms);
    EXPECT_EQ(*s.reader.calls, before + 2);  // one retry, and the series ended
}

TEST(BatteryMonitoringService, wakeWithoutBatteryRetriesSixTimes) {
    Rig s = make();
    s.service->startMonitoring();
    const int before = *s.reader.calls;
    s.service->handleWake();
    EXPECT_EQ(*s.reader.calls, before + 1);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !s.service->isRetryingAfterWake(); }, 2s));
    TestSupport::spin(100ms);
    // One reading at the wake itself plus six retries, because the default reading never offers an
    // estimate.
    EXPECT_EQ(*s.reader.calls, before + 7);

    // An estimate below one minute does not count; a stop ends the series at once.
    *s.reader.next = onBattery(0);
    s.service->handleWake();
    s.service->handleWake();  // restarts the series
    EXPECT_TRUE(s.service->isRetryingAfterWake());
    s.service->stopMonitoring();
    EXPECT_FALSE(s.service->isRetryingAfterWake());
}

TEST(BatteryMonitoringService, eitherDemandFlagKeepsTheRefreshRunning) {
    Rig s = make();
    int pageSpy = 0;
    QObject::connect(s.service.get(), &BatteryMonitoringService::pageActiveChanged,
                     [&pageSpy] { ++pageSpy; });

    // The menu bar alone is enough to start monitoring, with no page open.
    s.service->setMenuBarActive(true);
    s.service->updateMonitoring();
    EXPECT_TRUE(s.service->isMonitoring());

    s.service->setPageActive(true);
    s.service->setPageActive(true);
    s.service->updateMonitoring();
    // Setting the flag to the value it already has sends no second signal.
    EXPECT_EQ(pageSpy, 1);

    // Leaving the Battery page no longer freezes the menu bar's figures.
    s.service->setPageActive(false);
    s.service->updateMonitoring();
    EXPECT_TRUE(s.service->isMonitoring());

    s.service->setMenuBarActive(false);
    s.service->updateMonitoring();
    EXPECT_FALSE(s.service->isMonitoring());
}
