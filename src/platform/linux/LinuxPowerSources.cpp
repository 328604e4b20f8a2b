/*
 * Turns the power-supply directories of sysfs into one snapshot of adapters and batteries. scan()
 * wraps each directory in a SupplyDir, which loads and caches its attributes, then sorts the
 * supplies into adapters and batteries. The adapters are judged first, because the batteries'
 * state depends on whether external power is present. read() then copies the resulting
 * descriptions and picks the battery entry. Every scan builds new SupplyDir objects, so cached
 * values do not outlive one reading.
 */
#include "platform/linux/LinuxPowerSources.h"

#include "platform/linux/ProcFile.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Plain system calls: a reading runs per stats request, and sysfs attributes are tiny.
class SupplyDir {
public:
    explicit SupplyDir(std::string dir) : dir_(std::move(dir)) {
        // The kernel lists nearly every attribute in "uevent" (POWER_SUPPLY_CAPACITY=81 ...):
        // one read instead of one per attribute.
        if (const auto uevent = load("uevent")) {
            // From here on a name missing from the cache is answered without touching the disk. If
            // uevent can't be read, this stays false and text() opens attribute files one by one.
            complete_ = true;
            for (const QString& line : uevent->split(QLatin1Char('\n'))) {
                const qsizetype eq = line.indexOf(QLatin1Char('='));
                if (!line.startsWith(QLatin1String("POWER_SUPPLY_")) || eq < 0) continue;
                // For "POWER_SUPPLY_CAPACITY=81" the prefix is 13 characters and eq is 21, so the
                // key is the 8 characters from 13, lowercased to "capacity", and the value is
                // "81".
                const QString value = line.mid(eq + 1).trimmed();
                if (!value.isEmpty())
                    (*cache_)[line.mid(13, eq - 13).toLower().toStdString()] = value;
            }
        }
    }
    std::optional<QString> text(const char* name) const {
        // Each attribute is read once per reading, however often the rules ask for it.
        const auto known = cache_->find(name);
        if (known != cache_->end()) return known->second;
        // What uevent leaves out does not exist; older kernels leave out only the type.
        if (complete_ && std::strcmp(name, "type") != 0) return std::nullopt;
        // A failed load is stored as nullopt too, so an absent file is tried only once.
        return (*cache_)[name] = load(name);
    }
    // Text that isn't a whole decimal number counts as absent, not as 0.
    std::optional<long long> number(const char* name) const {
        const auto t = text(name);
        if (!t) return std::nullopt;
        bool ok = false;
        const long long v = t->toLongLong(&ok);
        return ok ? std::optional<long long>(v) : std::nullopt;
    }

private:
    // An unreadable, empty or blank file gives nullopt, so callers never see an empty string.
    std::optional<QString> load(const char* name) const {
        const std::string file = dir_ + '/' + name;
        char buf[4096];
        const auto bytes = procfs::readSmallFile(file.c_str(), buf, sizeof buf);
        if (!bytes || bytes->empty()) return std::nullopt;
        const QString t = QString::fromUtf8(bytes->data(), qsizetype(bytes->size())).trimmed();
        if (t.isEmpty()) return std::nullopt;
        return t;
    }

    std::string dir_;
    bool complete_ = false;
    // Shared by copies: scan() copies a SupplyDir into its lists, and what one copy has read the
    // others see. The pointer also lets the const text() fill the map.
    std::shared_ptr<std::map<std::string, std::optional<QString>>> cache_ =
        std::make_shared<std::map<std::string, std::optional<QString>>>();
};

std::optional<int> toInt(const std::optional<long long>& v) {
    if (!v) return std::nullopt;
    return int(*v);
}

}  // namespace

LinuxPowerSources::LinuxPowerSources(QString root) : root_(std::move(root)) {}

// Gives nullopt only when the directory can't be opened; a directory without supplies gives an
// empty list.
std::optional<QList<LinuxPowerSources::Supply>> LinuxPowerSources::scan() const {
    const std::string base = QFile::encodeName(root_).toStdString() + "/sys/class/power_supply";
    DIR* dir = ::opendir(base.c_str());
    if (!dir) return std::nullopt;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    ::closedir(dir);
    std::sort(names.begin(), names.end());

    struct Raw {
        QString name, type;
        SupplyDir files;
    };
    // Collected before any description is built, since a battery's state needs the verdict over
    // all adapters.
    QList<Raw> batteries, adapters;
    for (const std::string& entry : names) {
        const QString name = QString::fromStdString(entry);
        SupplyDir files(base + '/' + entry);
        const QString type = files.text("type").value_or(QString());
        // Peripherals' batteries (a mouse, a headset) are not the machine's.
        if (files.text("scope").value_or(QString()) == QLatin1String("Device")) continue;
        if (type == QLatin1String("Battery"))
            batteries.append({name, type, files});
        else if (type == QLatin1String("Mains") || type == QLatin1String("USB"))
            adapters.append({name, type, files});
    }

    // One online adapter is enough. The batteries' status decides only if no adapter is listed:
    // "Full", or no status at all, then counts as external power, while an adapter that is listed
    // but offline means battery power.
    bool external = false;
    for (const Raw& a : adapters) external = external || a.files.number("online").value_or(0) == 1;
    if (adapters.isEmpty())
        for (const Raw& b : batteries)
            external = external ||
                       b.files.text("status").value_or(QString()) != QLatin1String("Discharging");
    const QString state = external ? QStringLiteral("AC Power") : QStringLiteral("Battery Power");

    QList<Supply> supplies;
    for (const Raw& a : adapters) {
        Supply s{a.name, a.type, {}, {}};
        // An adapter reports its own online state, while the batteries all share the machine-wide
        // one.
        s.description.state = a.files.number("online").value_or(0) == 1
                                  ? QStringLiteral("AC Power")
                                  : QStringLiteral("Battery Power");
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
            // µWh over µV gives Ah, hence the factor 1000: 57000000 µWh at 11400000 µV is 5000
            // mAh.
            return static_cast<long long>(std::llround(double(*e) / double(*minVoltage) * 1000.0));
        };
        // Present level and rate in one unit, to estimate the times when sysfs gives none.
        std::optional<long long> now = f.number("charge_now"), full = f.number("charge_full"),
                                 rate = f.number("current_now");
        // All three switch together, so that amount and rate stay either µAh with µA or µWh with
        // µW; a mixture would make the division in minutes() meaningless.
        if (!now) {
            now = f.number("energy_now");
            full = f.number("energy_full");
            rate = f.number("power_now");
        }
        std::optional<long long> currentMa;
        if (const auto c = f.number("current_now")) {
            currentMa = std::llabs(*c) / 1000;
        } else if (const auto p = f.number("power_now"); p && voltageNow && *voltageNow > 0) {
            // Power over the present voltage, not the design voltage: 15000000 µW at 12000000 µV
            // is 1250 mA.
            currentMa = std::llround(double(std::llabs(*p)) / double(*voltageNow) * 1000.0);
        }
        // The magnitude was taken above, so the sign comes from the status alone: negative while
        // discharging, whichever sign the driver reports.
        if (currentMa && discharging) currentMa = -*currentMa;

        const auto minutes = [&](const char* seconds,
                                 std::optional<long long> amount) -> std::optional<long long> {
            // The kernel's own time, in seconds, wins if positive; zero or less falls through to
            // the estimate.
            if (const auto s = f.number(seconds); s && *s > 0) return *s / 60;
            if (!amount) return std::nullopt;
            if (!rate || *rate == 0) return -1;  // still being estimated
            // 30000000 µWh at 10000000 µW is 3 hours, so 180 minutes; fractions are cut off.
            return static_cast<long long>(double(*amount) / double(std::llabs(*rate)) * 60.0);
        };

        const std::optional<int> millivolts =
            voltageNow ? std::optional<int>(int(*voltageNow / 1000)) : std::nullopt;
        const std::optional<QString> health = f.text("health");

        Supply s{b.name, b.type, {}, {}};
        PowerSourceDescription& d = s.description;
        d.internalBattery = true;
        // A missing "present" leaves the description's default untouched, whereas the battery
        // entry below treats it as installed.
        if (const auto present = f.number("present")) d.isPresent = *present != 0;
        d.percentage = toInt(f.number("capacity"));
        // Without a status both flags keep their defaults instead of claiming that the battery
        // isn't charging.
        if (!status.isEmpty()) {
            d.isCharging = charging;
            d.isFinishingCharge = status == QLatin1String("Full");
        }
        d.state = state;
        // A missing level still allows the kernel's own time here; the time to full below needs
        // both level and capacity before it is asked for.
        if (discharging) d.timeToEmptyMinutes = toInt(minutes("time_to_empty_now", now));
        if (charging && now && full)
            d.timeToFullChargeMinutes = toInt(minutes("time_to_full_now", *full - *now));
        d.current = toInt(currentMa);
        d.voltage = millivolts;
        d.health = health;

        // The entry repeats values already worked out for the description, so the two views of one
        // battery agree.
        BatteryEntry& e = s.entry;
        e.installed = f.number("present").value_or(1) != 0;
        e.percentage = d.percentage;
        e.isCharging = d.isCharging;
        e.fullyCharged = d.isFinishingCharge;
        e.externalConnected = external;
        e.cycleCount = toInt(f.number("cycle_count"));
        e.designCapacity = toInt(mAh("charge_full_design", "energy_full_design"));
        e.maxCapacity = toInt(mAh("charge_full", "energy_full"));
        e.currentCapacity = toInt(mAh("charge_now", "energy_now"));
        e.condition = health;
        e.amperage = d.current;
        e.voltage = millivolts;
        supplies.append(s);
    }
    // Merges adapters and batteries into one order by name, which also settles which battery
    // read() meets first: "BAT0" before "BAT1".
    std::sort(supplies.begin(), supplies.end(), [](const Supply& a, const Supply& b) {
        return QString::compare(a.name, b.name) < 0;
    });
    return supplies;
}

PowerSources::Snapshot LinuxPowerSources::read() const {
    Snapshot snapshot;
    const auto supplies = scan();
    if (!supplies) return snapshot;
    // Created even if no supply follows, so an empty list (nothing found) stays distinct from
    // absent descriptions (directory not opened).
    snapshot.descriptions.emplace();
    for (const Supply& s : *supplies) {
        snapshot.descriptions->append(s.description);
        // Only the first battery fills the entry; further ones appear in the descriptions alone.
        if (!snapshot.batteryEntry && s.type == QLatin1String("Battery"))
            snapshot.batteryEntry = s.entry;
    }
    return snapshot;
}
