#pragma once
// One reading of the machine's battery and power state, and the values derived from it.
#include "platform/PowerSources.h"

#include <QString>

#include <optional>

// The colour a health condition is shown in; views map it to their own palette.
enum class BatteryHealthColor { green, orange, red, secondary };

struct BatteryInfo {
    bool isPresent = false;
    std::optional<int> percentage;
    std::optional<bool> isCharging;
    std::optional<bool> isFullyCharged;
    std::optional<QString> powerSource;
    std::optional<int> timeRemainingMinutes;
    std::optional<int> timeToFullChargeMinutes;
    std::optional<QString> health;
    std::optional<int> cycleCount;
    std::optional<int> designCapacity;
    std::optional<int> maxCapacity;
    std::optional<int> currentCapacity;
    std::optional<int> amperage;
    std::optional<int> voltage;

    bool operator==(const BatteryInfo&) const = default;

    // A fresh reading; never fails (nothing known gives the empty reading).
    static BatteryInfo readFrom(const PowerSources& sources);

    static BatteryInfo acOnly();
    // The reading from the battery entry alone; none when it reports no battery installed.
    static std::optional<BatteryInfo> fromEntry(const std::optional<BatteryEntry>& entry);
    // The battery's description, with what it lacks taken from the entry.
    static BatteryInfo fromDescription(const PowerSourceDescription& description,
                                       const std::optional<BatteryEntry>& entry);

    // Full-charge capacity as a percentage of the design capacity, 0 to 100.
    std::optional<int> healthPercent() const;
    QString healthCondition() const;
    BatteryHealthColor healthColor() const;
    std::optional<QString> timeRemainingText() const;
    std::optional<QString> timeToFullText() const;
    // "h:mm" towards full while charging, towards empty otherwise.
    std::optional<QString> compactTimeText() const;

    static QString normalizedCondition(const QString& health);
};
