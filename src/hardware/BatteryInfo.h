#pragma once
// One reading of the machine's battery and power state.
#include <QString>

#include <optional>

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

    // A fresh reading of this machine; never fails (nothing known gives the empty reading).
    static BatteryInfo read();
};
