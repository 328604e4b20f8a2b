#pragma once
// Where a battery reading comes from: the smart-battery entry (property name -> value) and the
// power-source descriptions (text keys -> values), as plain values so that the merge rules of
// the reading can run on recorded values.
#include <QList>
#include <QVariantMap>

#include <optional>

class PowerSources {
public:
    virtual ~PowerSources() = default;
    // The battery entry's properties; absent when the machine has no such entry.
    virtual std::optional<QVariantMap> batteryEntry() const = 0;
    // One description per power source in the system's order; absent when there is no list.
    virtual std::optional<QList<QVariantMap>> descriptions() const = 0;
};
