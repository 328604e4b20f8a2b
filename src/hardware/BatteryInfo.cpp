/*
 * Turns one snapshot of the power sources into a BatteryInfo and derives the texts, percentage and
 * colour shown for it. readFrom() chooses between the list of descriptions and the battery entry,
 * then leaves the filling-in to fromDescription(), fromEntry() or acOnly(). Derived values are
 * worked out from the fields on every call: healthColor() rests on healthCondition(), which rests
 * on healthPercent(). An unknown field stays nullopt, so it is never mistaken for zero or false.
 */
#include "hardware/BatteryInfo.h"

#include "platform/PowerSources.h"

#include <algorithm>
#include <cmath>

namespace {

// Falls back only when the first value is absent. A present false or 0 still wins, so a
// description that says "not charging" overrides an entry that says otherwise.
template <class T>
std::optional<T> either(std::optional<T> first, const std::optional<T>& second) {
    return first ? first : second;
}

std::optional<QString> minutesText(std::optional<int> n) {
    // Zero and negative estimates count as no estimate. Otherwise 59 gives "59m", 60 gives "1h 0m"
    // and 125 gives "2h 5m".
    if (!n || *n < 1) return std::nullopt;
    if (*n < 60) return QString::number(*n) + QLatin1Char('m');
    return QString::asprintf("%dh %dm", *n / 60, *n % 60);
}

}  // namespace

BatteryInfo BatteryInfo::acOnly() {
    BatteryInfo b;
    b.powerSource = QStringLiteral("AC Power");
    return b;
}

std::optional<BatteryInfo> BatteryInfo::fromEntry(const std::optional<BatteryEntry>& entry) {
    if (!entry || !entry->installed) return std::nullopt;
    const BatteryEntry& r = *entry;
    BatteryInfo b;
    b.isPresent = true;
    b.percentage = r.percentage;
    b.isCharging = r.isCharging;
    b.isFullyCharged = r.fullyCharged;
    // An unknown connection state is reported as battery power. The two time estimates stay unset
    // on this path.
    b.powerSource = r.externalConnected.value_or(false) ? QStringLiteral("AC Power")
                                                        : QStringLiteral("Battery Power");
    b.health = r.condition;
    b.cycleCount = r.cycleCount;
    b.designCapacity = r.designCapacity;
    b.maxCapacity = r.maxCapacity;
    b.currentCapacity = r.currentCapacity;
    b.amperage = r.amperage;
    b.voltage = r.voltage;
    return b;
}

BatteryInfo BatteryInfo::fromDescription(const PowerSourceDescription& d,
                                         const std::optional<BatteryEntry>& entry) {
    const BatteryEntry none;  // every fallback is absent without an entry
    const BatteryEntry& r = entry ? *entry : none;
    BatteryInfo b;
    b.isPresent = true;
    b.percentage = either(d.percentage, r.percentage);
    b.isCharging = either(d.isCharging, r.isCharging);
    b.isFullyCharged = either(d.isFinishingCharge, r.fullyCharged);
    b.powerSource = d.state;
    b.timeRemainingMinutes = d.timeToEmptyMinutes;
    b.timeToFullChargeMinutes = d.timeToFullChargeMinutes;
    // An empty condition text must count as missing, which either() would not do. The order is the
    // description's condition, then its health text, then the entry's condition.
    if (d.healthCondition && !d.healthCondition->isEmpty())
        b.health = d.healthCondition;
    else
        b.health = either(d.health, r.condition);
    b.cycleCount = r.cycleCount;
    b.designCapacity = r.designCapacity;
    b.maxCapacity = r.maxCapacity;
    b.currentCapacity = r.currentCapacity;
    b.amperage = either(d.current, r.amperage);
    b.voltage = either(d.voltage, r.voltage);
    return b;
}

BatteryInfo BatteryInfo::readFrom(const PowerSources& sources) {
    const PowerSources::Snapshot snapshot = sources.read();
    const auto& entry = snapshot.batteryEntry;
    const auto& list = snapshot.descriptions;
    // No list at all differs from an empty one: it gives the entry or the empty reading, with no
    // state from which to conclude that the machine runs on AC only.
    if (!list) return fromEntry(entry).value_or(BatteryInfo{});
    std::optional<QString> lastState;
    for (const PowerSourceDescription& d : *list) {
        // Recorded before the skips below, so that sources other than the battery can still show
        // that the machine is on AC power. With several states, the last one wins.
        if (d.state) lastState = d.state;
        if (!d.internalBattery) continue;
        // Only an explicit "not present" rules a battery out; unknown presence counts as present.
        if (d.isPresent && !*d.isPresent) continue;
        return fromDescription(d, entry);
    }
    if (auto fromBattery = fromEntry(entry)) return *fromBattery;
    if (lastState && *lastState == QLatin1String("AC Power")) return acOnly();
    return BatteryInfo{};
}

std::optional<int> BatteryInfo::healthPercent() const {
    // The lower bound on the design capacity also prevents a division by zero. A maximum of 4200
    // against a design of 5000 gives 84, while 5100 gives 102, which is clamped to 100.
    if (!designCapacity || !maxCapacity || *designCapacity < 1) return std::nullopt;
    const double ratio = std::round(double(*maxCapacity) / double(*designCapacity) * 100.0);
    return int(std::clamp(ratio, 0.0, 100.0));
}

QString BatteryInfo::normalizedCondition(const QString& text) {
    const QString lower = text.toLower();
    if (lower == QLatin1String("good") || lower == QLatin1String("normal"))
        return QStringLiteral("Normal");
    if (lower == QLatin1String("fair")) return QStringLiteral("Fair");
    if (lower == QLatin1String("poor")) return QStringLiteral("Service Recommended");
    // A text not known here passes through unchanged, in its original case.
    return text;
}

QString BatteryInfo::healthCondition() const {
    // A reported permanent failure outranks the capacity, which could still look good. After that
    // the percentage decides, already rounded: 3980 of 5000 is 79.6, becomes 80 and reads
    // "Normal". The reported text is used only when no percentage can be worked out.
    if (health && *health == QLatin1String("Permanent Battery Failure")) return *health;
    if (const auto pct = healthPercent()) {
        if (*pct >= 80) return QStringLiteral("Normal");
        if (*pct >= 60) return QStringLiteral("Fair");
        return QStringLiteral("Service Recommended");
    }
    if (!health || health->isEmpty()) return QStringLiteral("Unknown");
    const QString normalized = normalizedCondition(*health);
    return normalized == QLatin1String("Check Battery") ? QStringLiteral("Unknown") : normalized;
}

BatteryHealthColor BatteryInfo::healthColor() const {
    const QString c = healthCondition();
    if (c == QLatin1String("Normal")) return BatteryHealthColor::green;
    if (c == QLatin1String("Fair")) return BatteryHealthColor::orange;
    if (c == QLatin1String("Service Recommended") ||
        c == QLatin1String("Permanent Battery Failure"))
        return BatteryHealthColor::red;
    // Reached by "Unknown" and by any condition text that normalizedCondition() passed through
    // unrecognised.
    return BatteryHealthColor::secondary;
}

std::optional<QString> BatteryInfo::timeRemainingText() const {
    return minutesText(timeRemainingMinutes);
}
std::optional<QString> BatteryInfo::timeToFullText() const {
    return minutesText(timeToFullChargeMinutes);
}

std::optional<QString> BatteryInfo::compactTimeText() const {
    // An unknown charging state uses the time to empty. 125 minutes gives "2:05" and 5 gives
    // "0:05". The monitoring service also takes a nullopt from here as the sign to go on retrying
    // after a wake.
    const auto n = isCharging.value_or(false) ? timeToFullChargeMinutes : timeRemainingMinutes;
    if (!n || *n < 1) return std::nullopt;
    return QString::asprintf("%d:%02d", *n / 60, *n % 60);
}
