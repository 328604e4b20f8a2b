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
    struct Snapshot {
        // The battery entry's properties; absent when the machine has no such entry.
        std::optional<QVariantMap> batteryEntry;
        // One description per power source in the system's order; absent when there is no list.
        std::optional<QList<QVariantMap>> descriptions;
    };
    // Both sources, taken together.
    virtual Snapshot read() const = 0;
};
