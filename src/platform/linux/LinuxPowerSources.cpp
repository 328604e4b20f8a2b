#include "platform/linux/LinuxPowerSources.h"

#include <QDir>
#include <QFile>

#include <cmath>
#include <cstdlib>

namespace {

class SupplyDir {
public:
    explicit SupplyDir(QString dir) : dir_(std::move(dir)) {}
    std::optional<QString> text(const char* name) const {
        QFile f(dir_ + QLatin1Char('/') + QLatin1String(name));
        if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
        const QString t = QString::fromUtf8(f.readAll()).trimmed();
        if (t.isEmpty()) return std::nullopt;
        return t;
    }
    std::optional<long long> number(const char* name) const {
        const auto t = text(name);
        if (!t) return std::nullopt;
        bool ok = false;
        const long long v = t->toLongLong(&ok);
        return ok ? std::optional<long long>(v) : std::nullopt;
    }

private:
    QString dir_;
};

void put(QVariantMap& map, const char* key, const std::optional<long long>& v) {
    if (v) map.insert(QString::fromLatin1(key), *v);
}

}  // namespace

LinuxPowerSources::LinuxPowerSources(QString root) : root_(std::move(root)) {}

std::optional<QList<LinuxPowerSources::Supply>> LinuxPowerSources::scan() const {
    const QString base = root_ + QStringLiteral("/sys/class/power_supply");
    const QDir dir(base);
    if (!dir.exists()) return std::nullopt;

    struct Raw {
        QString name, type;
        SupplyDir files;
    };
    QList<Raw> batteries, adapters;
    for (const QString& name : dir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        SupplyDir files(base + QLatin1Char('/') + name);
        const QString type = files.text("type").value_or(QString());
        // Peripherals' batteries (a mouse, a headset) are not the machine's.
        if (files.text("scope").value_or(QString()) == QLatin1String("Device")) continue;
        if (type == QLatin1String("Battery"))
            batteries.append({name, type, files});
        else if (type == QLatin1String("Mains") || type == QLatin1String("USB"))
            adapters.append({name, type, files});
    }

    bool external = false;
    for (const Raw& a : adapters) external = external || a.files.number("online").value_or(0) == 1;
    if (adapters.isEmpty())
        for (const Raw& b : batteries)
            external = external || b.files.text("status").value_or(QString()) != QLatin1String("Discharging");
    const QString state = external ? QStringLiteral("AC Power") : QStringLiteral("Battery Power");

    QList<Supply> supplies;
    for (const Raw& a : adapters) {
        Supply s{a.name, a.type, {}, {}};
        s.description.insert(QStringLiteral("Type"), a.type);
        s.description.insert(QStringLiteral("Power Source State"),
                             a.files.number("online").value_or(0) == 1 ? QStringLiteral("AC Power")
                                                                        : QStringLiteral("Battery Power"));
        supplies.append(s);
    }
    for (const Raw& b : batteries) {
        const SupplyDir& f = b.files;
        const QString status = f.text("status").value_or(QString());
        const bool charging = status == QLatin1String("Charging");
        const bool discharging = status == QLatin1String("Discharging");
        const auto voltageNow = f.number("voltage_now");         // µV
        const auto minVoltage = f.number("voltage_min_design");  // µV

        // Capacities in mAh, from charge (µAh) or from energy (µWh) through the design voltage.
        const auto mAh = [&](const char* charge, const char* energy) -> std::optional<long long> {
            if (const auto c = f.number(charge)) return *c / 1000;
            const auto e = f.number(energy);
            if (!e || !minVoltage || *minVoltage <= 0) return std::nullopt;
            return static_cast<long long>(std::llround(double(*e) / double(*minVoltage) * 1000.0));
        };
        // Present level and rate in one unit, to estimate the times when sysfs gives none.
        std::optional<long long> now = f.number("charge_now"), full = f.number("charge_full"),
                                 rate = f.number("current_now");
        if (!now) {
            now = f.number("energy_now");
            full = f.number("energy_full");
            rate = f.number("power_now");
        }
        std::optional<long long> currentMa;
        if (const auto c = f.number("current_now")) {
            currentMa = std::llabs(*c) / 1000;
        } else if (const auto p = f.number("power_now"); p && voltageNow && *voltageNow > 0) {
            currentMa = std::llround(double(std::llabs(*p)) / double(*voltageNow) * 1000.0);
        }
        if (currentMa && discharging) currentMa = -*currentMa;

        const auto minutes = [&](const char* seconds, std::optional<long long> amount) -> std::optional<long long> {
            if (const auto s = f.number(seconds); s && *s > 0) return *s / 60;
            if (!amount) return std::nullopt;
            if (!rate || *rate == 0) return -1;  // still being estimated
            return static_cast<long long>(double(*amount) / double(std::llabs(*rate)) * 60.0);
        };

        Supply s{b.name, b.type, {}, {}};
        QVariantMap& d = s.description;
        d.insert(QStringLiteral("Type"), QStringLiteral("InternalBattery"));
        d.insert(QStringLiteral("Transport Type"), QStringLiteral("Internal"));
        if (const auto present = f.number("present")) d.insert(QStringLiteral("Is Present"), *present != 0);
        put(d, "Current Capacity", f.number("capacity"));
        if (!status.isEmpty()) {
            d.insert(QStringLiteral("Is Charging"), charging);
            d.insert(QStringLiteral("Is Finishing Charge"), status == QLatin1String("Full"));
        }
        d.insert(QStringLiteral("Power Source State"), state);
        if (discharging) put(d, "Time to Empty", minutes("time_to_empty_now", now));
        if (charging && now && full) put(d, "Time to Full Charge", minutes("time_to_full_now", *full - *now));
        put(d, "Current", currentMa);
        if (voltageNow) put(d, "Voltage", *voltageNow / 1000);
        if (const auto health = f.text("health")) d.insert(QStringLiteral("BatteryHealth"), *health);

        QVariantMap& e = s.entry;
        e.insert(QStringLiteral("BatteryInstalled"), f.number("present").value_or(1) != 0);
        put(e, "CurrentCapacity", f.number("capacity"));
        if (!status.isEmpty()) {
            e.insert(QStringLiteral("IsCharging"), charging);
            e.insert(QStringLiteral("FullyCharged"), status == QLatin1String("Full"));
        }
        e.insert(QStringLiteral("ExternalConnected"), external);
        put(e, "CycleCount", f.number("cycle_count"));
        put(e, "DesignCapacity", mAh("charge_full_design", "energy_full_design"));
        put(e, "NominalChargeCapacity", mAh("charge_full", "energy_full"));
        put(e, "AppleRawCurrentCapacity", mAh("charge_now", "energy_now"));
        if (const auto health = f.text("health")) e.insert(QStringLiteral("BatteryHealth"), *health);
        put(e, "Amperage", currentMa);
        if (voltageNow) put(e, "Voltage", *voltageNow / 1000);
        supplies.append(s);
    }
    std::sort(supplies.begin(), supplies.end(),
              [](const Supply& a, const Supply& b) { return QString::compare(a.name, b.name) < 0; });
    return supplies;
}

std::optional<QVariantMap> LinuxPowerSources::batteryEntry() const {
    const auto supplies = scan();
    if (!supplies) return std::nullopt;
    for (const Supply& s : *supplies)
        if (s.type == QLatin1String("Battery")) return s.entry;
    return std::nullopt;
}

std::optional<QList<QVariantMap>> LinuxPowerSources::descriptions() const {
    const auto supplies = scan();
    if (!supplies) return std::nullopt;
    QList<QVariantMap> list;
    for (const Supply& s : *supplies) list.append(s.description);
    return list;
}
