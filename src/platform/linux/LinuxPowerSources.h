#pragma once
// Battery and adapter state from /sys/class/power_supply below `root`: each system battery
// (type Battery, scope other than Device) and each adapter (Mains, USB) becomes a power-source
// description, and the first battery also stands for the battery entry. Energy figures in µWh
// become mAh through the battery's minimum design voltage; what sysfs lacks stays absent.
#include "platform/PowerSources.h"

#include <QString>

class LinuxPowerSources : public PowerSources {
public:
    explicit LinuxPowerSources(QString root = QStringLiteral("/"));
    Snapshot read() const override;

private:
    struct Supply {
        QString name;
        QString type;
        PowerSourceDescription description;
        BatteryEntry entry;  // batteries only
    };
    std::optional<QList<Supply>> scan() const;
    QString root_;
};
