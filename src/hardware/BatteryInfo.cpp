#include "hardware/BatteryInfo.h"

#include "platform/PowerSources.h"
#include "platform/linux/LinuxPowerSources.h"

#include <algorithm>
#include <cmath>

namespace {

bool isNumber(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Double: case QMetaType::Float: case QMetaType::Long: case QMetaType::ULong:
    case QMetaType::Short: case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

std::optional<int> toInt(const QVariant& v) {
    if (!isNumber(v)) return std::nullopt;
    return int(v.toLongLong());
}

std::optional<bool> toBool(const QVariant& v) {
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    if (isNumber(v)) return v.toDouble() != 0;
    return std::nullopt;
}

std::optional<QString> toText(const QVariant& v) {
    if (v.typeId() == QMetaType::QString) return v.toString();
    return std::nullopt;
}

template <class T>
std::optional<T> either(std::optional<T> first, const std::optional<T>& second) {
    return first ? first : second;
}

std::optional<QString> minutesText(std::optional<int> n) {
    if (!n || *n < 1) return std::nullopt;
    if (*n < 60) return QString::number(*n) + QLatin1Char('m');
    return QString::asprintf("%dh %dm", *n / 60, *n % 60);
}

}  // namespace

std::optional<RegistryBatteryHealth> RegistryBatteryHealth::read(const std::optional<QVariantMap>& entry) {
    if (!entry) return std::nullopt;
    const QVariantMap& e = *entry;
    const auto get = [&](const char* key) { return e.value(QString::fromLatin1(key)); };
    RegistryBatteryHealth r;
    const QVariant data = get("BatteryData");
    const QVariantMap batteryData = data.typeId() == QMetaType::QVariantMap ? data.toMap() : QVariantMap();
    r.cycleCount = either(toInt(get("CycleCount")), toInt(batteryData.value(QStringLiteral("CycleCount"))));
    r.isInstalled = toBool(get("BatteryInstalled")).value_or(false);
    r.percentage = toInt(get("CurrentCapacity"));
    r.isCharging = toBool(get("IsCharging"));
    r.isFullyCharged = toBool(get("FullyCharged"));
    r.externalConnected = toBool(get("ExternalConnected"));
    r.designCapacity = toInt(get("DesignCapacity"));
    r.maxCapacity = either(toInt(get("NominalChargeCapacity")), toInt(get("AppleRawMaxCapacity")));
    r.currentCapacity = toInt(get("AppleRawCurrentCapacity"));
    r.condition = either(toText(get("BatteryHealth")), toText(get("Condition")));
    r.amperage = either(toInt(get("Amperage")), toInt(get("InstantAmperage")));
    r.voltage = either(toInt(get("Voltage")), toInt(get("AppleRawBatteryVoltage")));
    return r;
}

BatteryInfo BatteryInfo::acOnly() {
    BatteryInfo b;
    b.powerSource = QStringLiteral("AC Power");
    return b;
}

std::optional<BatteryInfo> BatteryInfo::fromRegistry(const std::optional<RegistryBatteryHealth>& registry) {
    if (!registry || !registry->isInstalled) return std::nullopt;
    const RegistryBatteryHealth& r = *registry;
    BatteryInfo b;
    b.isPresent = true;
    b.percentage = r.percentage;
    b.isCharging = r.isCharging;
    b.isFullyCharged = r.isFullyCharged;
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

bool BatteryInfo::isInternalBattery(const QVariantMap& d) {
    const auto transport = toText(d.value(QStringLiteral("Transport Type")));
    const auto type = toText(d.value(QStringLiteral("Type")));
    return (transport && (*transport == QLatin1String("Internal") ||
                          *transport == QLatin1String("InternalBattery"))) ||
           (type && *type == QLatin1String("InternalBattery"));
}

BatteryInfo BatteryInfo::fromDescription(const QVariantMap& d,
                                         const std::optional<RegistryBatteryHealth>& registry) {
    const auto get = [&](const char* key) { return d.value(QString::fromLatin1(key)); };
    const RegistryBatteryHealth none;  // every fallback is absent without a registry record
    const RegistryBatteryHealth& r = registry ? *registry : none;
    BatteryInfo b;
    b.isPresent = true;
    b.percentage = either(toInt(get("Current Capacity")), r.percentage);
    b.isCharging = either(toBool(get("Is Charging")), r.isCharging);
    b.isFullyCharged = either(toBool(get("Is Finishing Charge")), r.isFullyCharged);
    b.powerSource = toText(get("Power Source State"));
    b.timeRemainingMinutes = toInt(get("Time to Empty"));
    b.timeToFullChargeMinutes = toInt(get("Time to Full Charge"));
    const auto condition = toText(get("BatteryHealthCondition"));
    if (condition && !condition->isEmpty())
        b.health = condition;
    else
        b.health = either(toText(get("BatteryHealth")), r.condition);
    b.cycleCount = r.cycleCount;
    b.designCapacity = r.designCapacity;
    b.maxCapacity = r.maxCapacity;
    b.currentCapacity = r.currentCapacity;
    b.amperage = either(toInt(get("Current")), r.amperage);
    b.voltage = either(toInt(get("Voltage")), r.voltage);
    return b;
}

BatteryInfo BatteryInfo::read() {
    const LinuxPowerSources sources;
    return readFrom(sources);
}

BatteryInfo BatteryInfo::readFrom(const PowerSources& sources) {
    const PowerSources::Snapshot snapshot = sources.read();
    const auto registry = RegistryBatteryHealth::read(snapshot.batteryEntry);
    const auto& list = snapshot.descriptions;
    if (!list) return fromRegistry(registry).value_or(BatteryInfo{});
    std::optional<QString> lastState;
    for (const QVariantMap& d : *list) {
        if (const auto state = toText(d.value(QStringLiteral("Power Source State")))) lastState = state;
        if (!isInternalBattery(d)) continue;
        if (const auto present = toBool(d.value(QStringLiteral("Is Present"))); present && !*present) continue;
        return fromDescription(d, registry);
    }
    if (auto fromReg = fromRegistry(registry)) return *fromReg;
    if (lastState && *lastState == QLatin1String("AC Power")) return acOnly();
    return BatteryInfo{};
}

std::optional<int> BatteryInfo::healthPercent() const {
    if (!designCapacity || !maxCapacity || *designCapacity < 1) return std::nullopt;
    const double ratio = std::round(double(*maxCapacity) / double(*designCapacity) * 100.0);
    return int(std::clamp(ratio, 0.0, 100.0));
}

QString BatteryInfo::normalizedCondition(const QString& text) {
    const QString lower = text.toLower();
    if (lower == QLatin1String("good") || lower == QLatin1String("normal")) return QStringLiteral("Normal");
    if (lower == QLatin1String("fair")) return QStringLiteral("Fair");
    if (lower == QLatin1String("poor")) return QStringLiteral("Service Recommended");
    return text;
}

QString BatteryInfo::healthCondition() const {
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
    if (c == QLatin1String("Service Recommended") || c == QLatin1String("Permanent Battery Failure"))
        return BatteryHealthColor::red;
    return BatteryHealthColor::secondary;
}

std::optional<QString> BatteryInfo::timeRemainingText() const { return minutesText(timeRemainingMinutes); }
std::optional<QString> BatteryInfo::timeToFullText() const { return minutesText(timeToFullChargeMinutes); }

std::optional<QString> BatteryInfo::compactTimeText() const {
    const auto n = isCharging.value_or(false) ? timeToFullChargeMinutes : timeRemainingMinutes;
    if (!n || *n < 1) return std::nullopt;
    return QString::asprintf("%d:%02d", *n / 60, *n % 60);
}
