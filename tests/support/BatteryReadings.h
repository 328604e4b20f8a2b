#pragma once
// Battery readings shared by the card and page tests.
#include "hardware/BatteryInfo.h"

// Discharging at 45 % with 200 minutes left; 4000 of 5000 mAh, health "Good", 312 cycles.
inline BatteryInfo laptopBatteryReading() {
    BatteryInfo b;
    b.isPresent = true;
    b.percentage = 45;
    b.isCharging = false;
    b.powerSource = QStringLiteral("Battery Power");
    b.timeRemainingMinutes = 200;
    b.designCapacity = 5000;
    b.maxCapacity = 4000;
    b.currentCapacity = 1800;
    b.health = QStringLiteral("Good");
    b.cycleCount = 312;
    b.amperage = -1200;
    b.voltage = 11800;
    return b;
}
