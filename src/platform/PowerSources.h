#pragma once
// Where a battery reading comes from: the machine's battery as its firmware reports it, and the
// list of power sources (adapters and batteries), as typed values so that the merge rules of
// the reading can run on recorded values. Capacities in mAh, current in mA, voltage in mV.
#include <QList>
#include <QString>

#include <optional>

// The machine's battery entry.
struct BatteryEntry {
    bool installed = false;
    std::optional<int> percentage;
    std::optional<bool> isCharging;
    std::optional<bool> fullyCharged;
    std::optional<bool> externalConnected;
    std::optional<int> cycleCount;
    std::optional<int> designCapacity;
    std::optional<int> maxCapacity;
    std::optional<int> currentCapacity;
    std::optional<QString> condition;
    std::optional<int> amperage;
    std::optional<int> voltage;
    bool operator==(const BatteryEntry&) const = default;
};

// One power source of the list.
struct PowerSourceDescription {
    bool internalBattery = false;  // adapters and peripherals' batteries are not
    std::optional<bool> isPresent;
    std::optional<QString> state;  // "AC Power" or "Battery Power"
    std::optional<int> percentage;
    std::optional<bool> isCharging;
    std::optional<bool> isFinishingCharge;
    std::optional<int> timeToEmptyMinutes;  // -1 while the system still estimates
    std::optional<int> timeToFullChargeMinutes;
    std::optional<QString> healthCondition;
    std::optional<QString> health;
    std::optional<int> current;
    std::optional<int> voltage;
    bool operator==(const PowerSourceDescription&) const = default;
};

class PowerSources {
public:
    virtual ~PowerSources() = default;
    struct Snapshot {
        // Absent when the machine has no battery entry.
        std::optional<BatteryEntry> batteryEntry;
        // In the system's order; absent when there is no list.
        std::optional<QList<PowerSourceDescription>> descriptions;
    };
    // Both sources, taken together.
    virtual Snapshot read() const = 0;
};
