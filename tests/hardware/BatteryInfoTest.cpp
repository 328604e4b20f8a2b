/*
 * Checks how raw power supply data become one battery reading, and how that reading becomes
 * percentages, labels, colours and time texts. Recorded folders go through LinuxPowerSources,
 * while RecordedSources hands over an entry and a list built by the test; both paths meet in
 * BatteryInfo::readFrom(). The last two tests skip the sources and fill in a BatteryInfo directly,
 * so they cover only the values derived from its fields.
 */
#include "hardware/BatteryInfo.h"
#include "platform/PowerSources.h"
#include "platform/linux/LinuxPowerSources.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Hands out whatever the test last stored in the two fields, so one object can serve several
// situations in a row. Both are optional because a missing list is a case of its own, apart from a
// list without a battery.
class RecordedSources : public PowerSources {
public:
    std::optional<BatteryEntry> entry;
    std::optional<QList<PowerSourceDescription>> list;
    Snapshot read() const override { return {entry, list}; }
};

// Runs a recorded folder below power/ through the Linux source and the merge together, so a wrong
// figure can come from either step.
BatteryInfo readFixture(const char* name) {
    const LinuxPowerSources sources(
        TestSupport::fixture(QStringLiteral("power/") + QLatin1String(name)));
    return BatteryInfo::readFrom(sources);
}

// The flag is what makes the merge take a list item for the computer's own battery; the mouse in
// MergeRules lacks it and is passed over.
PowerSourceDescription internal() {
    PowerSourceDescription d;
    d.internalBattery = true;
    return d;
}

// Carries a state text but is no internal battery. With no battery to report, "AC Power" leads to
// acOnly() and "Battery Power" to an empty reading.
PowerSourceDescription adapter(const char* state) {
    PowerSourceDescription d;
    d.state = QString::fromLatin1(state);
    return d;
}

// The installed flag lets an entry count as a reading without help from the list.
BatteryEntry installedEntry() {
    BatteryEntry e;
    e.installed = true;
    return e;
}

}  // namespace

TEST(BatteryInfo, ChargeBasedLaptop) {
    const BatteryInfo b = readFixture("charge-laptop");
    EXPECT_TRUE(b.isPresent);
    // The expected figures fit together: 3220 of 3975 mAh is 81 percent, and 3220 mAh drawn at
    // 1610 mA lasts 120 minutes. The minus sign on the amperage stands for discharging, so there
    // is no time to full charge.
    EXPECT_EQ(b.percentage, 81);
    EXPECT_EQ(b.isCharging, false);
    EXPECT_EQ(b.isFullyCharged, false);
    EXPECT_EQ(b.powerSource, QStringLiteral("Battery Power"));
    EXPECT_EQ(b.timeRemainingMinutes, 120);
    EXPECT_FALSE(b.timeToFullChargeMinutes.has_value());
    EXPECT_EQ(b.cycleCount, 123);
    EXPECT_EQ(b.designCapacity, 5000);
    EXPECT_EQ(b.maxCapacity, 3975);
    EXPECT_EQ(b.currentCapacity, 3220);
    EXPECT_EQ(b.amperage, -1610);
    EXPECT_EQ(b.voltage, 11800);
    EXPECT_FALSE(b.health.has_value());
    EXPECT_EQ(b.healthPercent(), 80);  // 79.5 rounds away from zero
    EXPECT_EQ(b.healthCondition(), QStringLiteral("Normal"));
    EXPECT_EQ(b.timeRemainingText(), QStringLiteral("2h 0m"));
    EXPECT_EQ(b.compactTimeText(), QStringLiteral("2:00"));
}

TEST(BatteryInfo, EnergyBasedLaptopConvertsToMilliampHours) {
    const BatteryInfo b = readFixture("energy-laptop");
    EXPECT_TRUE(b.isPresent);
    EXPECT_EQ(b.percentage, 50);
    EXPECT_EQ(b.isCharging, true);
    EXPECT_EQ(b.powerSource, QStringLiteral("AC Power"));
    // This cannot be worked out from the converted figures below: the missing 2000 mAh at 950 mA
    // would take about 126 minutes.
    EXPECT_EQ(b.timeToFullChargeMinutes, 120);
    EXPECT_FALSE(b.timeRemainingMinutes.has_value());
    EXPECT_EQ(b.designCapacity, 5000);
    EXPECT_EQ(b.maxCapacity, 4000);
    EXPECT_EQ(b.currentCapacity, 2000);
    EXPECT_EQ(b.amperage, 950);
    EXPECT_EQ(b.voltage, 12000);
    EXPECT_FALSE(b.cycleCount.has_value());
    EXPECT_EQ(b.health, QStringLiteral("Good"));
    EXPECT_EQ(b.healthPercent(), 80);
}

TEST(BatteryInfo, DesktopAndNoPowerSupplies) {
    // Mains power without a battery is a reading of its own. Having no supplies, or no such
    // folder, gives the same result as a default BatteryInfo and is not an error.
    EXPECT_EQ(readFixture("desktop-mains"), BatteryInfo::acOnly());
    EXPECT_EQ(readFixture("none"), BatteryInfo{});
    EXPECT_EQ(readFixture("does-not-exist"), BatteryInfo{});
    EXPECT_EQ(BatteryInfo{}.healthCondition(), QStringLiteral("Unknown"));
    EXPECT_EQ(BatteryInfo{}.healthColor(), BatteryHealthColor::secondary);
    EXPECT_FALSE(BatteryInfo{}.compactTimeText().has_value());
}

TEST(BatteryInfo, MergeRules) {
    RecordedSources s;
    // A description with only part of the values: the rest from the battery entry.
    BatteryEntry e = installedEntry();
    e.cycleCount = 42;
    e.designCapacity = 5000;
    e.maxCapacity = 4500;
    e.amperage = -900;
    e.condition = QStringLiteral("Poor");
    e.isCharging = true;
    s.entry = e;
    PowerSourceDescription first = internal();
    first.percentage = 64;
    // Set but empty, which must not block the entry: its condition "Poor" ends up as the health.
    first.healthCondition = QString();
    // A negative estimate is carried into the reading unchanged. Only the text functions turn it
    // into "no estimate", which is why timeRemainingText() is empty further down.
    first.timeToEmptyMinutes = -1;
    PowerSourceDescription second = internal();
    second.percentage = 1;
    PowerSourceDescription mouse;  // a peripheral's battery comes first and is passed over
    mouse.percentage = 30;
    s.list = QList<PowerSourceDescription>{adapter("AC Power"), mouse, first, second};
    BatteryInfo b = BatteryInfo::readFrom(s);
    EXPECT_EQ(b.percentage, 64);  // the first internal source wins
    EXPECT_EQ(b.isCharging, true);
    // The chosen battery has no state of its own, and the adapter's "AC Power" is not borrowed for
    // it.
    EXPECT_FALSE(b.powerSource.has_value());
    EXPECT_EQ(b.timeRemainingMinutes, -1);
    EXPECT_EQ(b.cycleCount, 42);
    EXPECT_EQ(b.maxCapacity, 4500);
    EXPECT_EQ(b.amperage, -900);
    EXPECT_EQ(b.health, QStringLiteral("Poor"));
    EXPECT_FALSE(b.timeRemainingText().has_value());

    // Not present: the entry alone gives the reading, without time estimates.
    e = installedEntry();
    // With the list's battery absent, this flag is what yields "AC Power"; an entry that leaves it
    // unset gives "Battery Power", as the end of the merge cases shows.
    e.externalConnected = true;
    e.percentage = 77;
    s.entry = e;
    PowerSourceDescription absent = internal();
    absent.isPresent = false;
    // Must not reach the result: once the description is turned down, its estimate goes with it.
    absent.timeToEmptyMinutes = 50;
    s.list = QList<PowerSourceDescription>{absent};
    b = BatteryInfo::readFrom(s);
    EXPECT_TRUE(b.isPresent);
    EXPECT_EQ(b.powerSource, QStringLiteral("AC Power"));
    EXPECT_EQ(b.percentage, 77);
    EXPECT_FALSE(b.timeRemainingMinutes.has_value());

    // An entry that does not say a battery is installed is no reading of its own.
    e = BatteryEntry{};
    e.percentage = 77;
    s.entry = e;
    s.list = QList<PowerSourceDescription>{adapter("AC Power")};
    EXPECT_EQ(BatteryInfo::readFrom(s), BatteryInfo::acOnly());
    s.list = QList<PowerSourceDescription>{mouse, adapter("Battery Power")};
    EXPECT_EQ(BatteryInfo::readFrom(s), BatteryInfo{});
    // Without a list nothing says that mains power is connected, so the result is an empty reading
    // and not acOnly().
    s.list.reset();
    EXPECT_EQ(BatteryInfo::readFrom(s), BatteryInfo{});
    s.entry = installedEntry();
    EXPECT_EQ(BatteryInfo::readFrom(s).powerSource, QStringLiteral("Battery Power"));

    // An empty health condition gives way to the health text.
    PowerSourceDescription good = internal();
    good.healthCondition = QString();
    good.health = QStringLiteral("Good");
    EXPECT_EQ(BatteryInfo::fromDescription(good, std::nullopt).health, QStringLiteral("Good"));
}

TEST(BatteryInfo, HealthConditionTable) {
    struct Case {
        std::optional<int> design, max;
        std::optional<QString> health;
        std::optional<int> percent;
        QString condition;
        BatteryHealthColor color;
    };
    using C = BatteryHealthColor;
    // Rounding comes before the grading: 2999 of 5000 is 59.98 percent, becomes 60 and is still
    // Fair, while 2970 gives 59.4, becomes 59 and asks for service. Results are held between 0 and
    // 100, so 5200 gives 100 and -10 gives 0. A design capacity of 0 gives no percentage, and the
    // health text decides instead. A permanent failure outranks even 100 percent.
    const Case cases[] = {
        {5000, 3975, {}, 80, QStringLiteral("Normal"), C::green},
        {5000, 2999, {}, 60, QStringLiteral("Fair"), C::orange},
        {5000, 2970, {}, 59, QStringLiteral("Service Recommended"), C::red},
        {5000, 5200, {}, 100, QStringLiteral("Normal"), C::green},
        {5000, -10, {}, 0, QStringLiteral("Service Recommended"), C::red},
        {0, 3000, QStringLiteral("Fair"), {}, QStringLiteral("Fair"), C::orange},
        {5000, 5000, QStringLiteral("Permanent Battery Failure"), 100,
         QStringLiteral("Permanent Battery Failure"), C::red},
        {{}, {}, QStringLiteral("Poor"), {}, QStringLiteral("Service Recommended"), C::red},
        {{}, {}, QStringLiteral("GOOD"), {}, QStringLiteral("Normal"), C::green},
        {{}, {}, QStringLiteral("Check Battery"), {}, QStringLiteral("Unknown"), C::secondary},
        {{}, {}, QString(), {}, QStringLiteral("Unknown"), C::secondary},
        {{}, {}, QStringLiteral("Battery OK"), {}, QStringLiteral("Battery OK"), C::secondary},
    };
    for (const Case& c : cases) {
        BatteryInfo b;
        b.designCapacity = c.design;
        b.maxCapacity = c.max;
        b.health = c.health;
        // The condition doubles as the label that tells which row failed.
        EXPECT_EQ(b.healthPercent(), c.percent) << c.condition.toStdString();
        EXPECT_EQ(b.healthCondition(), c.condition);
        EXPECT_EQ(b.healthColor(), c.color) << c.condition.toStdString();
    }
}

TEST(BatteryInfo, TimeTexts) {
    struct Case {
        std::optional<int> minutes;
        std::optional<QString> full, compact;
    };
    // Zero and negative minutes count as no estimate and give no text. The compact form pads
    // minutes to two digits, so 65 becomes "1:05" there but "1h 5m" in the full form.
    const Case cases[] = {
        {{}, {}, {}},
        {0, {}, {}},
        {-1, {}, {}},
        {45, QStringLiteral("45m"), QStringLiteral("0:45")},
        {59, QStringLiteral("59m"), QStringLiteral("0:59")},
        {60, QStringLiteral("1h 0m"), QStringLiteral("1:00")},
        {65, QStringLiteral("1h 5m"), QStringLiteral("1:05")},
        {125, QStringLiteral("2h 5m"), QStringLiteral("2:05")},
    };
    for (const Case& c : cases) {
        BatteryInfo b;
        b.timeRemainingMinutes = c.minutes;
        // Both estimates get the same value, so the compact text is the same whichever of the two
        // it is taken from.
        b.timeToFullChargeMinutes = c.minutes;
        EXPECT_EQ(b.timeRemainingText(), c.full);
        EXPECT_EQ(b.timeToFullText(), c.full);
        EXPECT_EQ(b.compactTimeText(), c.compact);
    }
    BatteryInfo b;
    // Now the estimates differ, and the compact text reveals which one was picked: 83 minutes to
    // full while charging, 300 remaining otherwise.
    b.timeToFullChargeMinutes = 83;
    b.timeRemainingMinutes = 300;
    b.isCharging = true;
    EXPECT_EQ(b.compactTimeText(), QStringLiteral("1:23"));
    b.isCharging = false;
    EXPECT_EQ(b.compactTimeText(), QStringLiteral("5:00"));
    BatteryInfo other = b;
    // A single differing field must make two readings unequal, even one that leaves the time texts
    // alone.
    other.currentCapacity = 1;
    EXPECT_NE(other, b);
}
