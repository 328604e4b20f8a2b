#pragma once
// One live reading of the machine for the stats server, and its JSON text.
#include "hardware/BatteryInfo.h"
#include "hardware/SystemInfo.h"
#include "monitors/CPUMonitor.h"
#include "monitors/DiskMonitor.h"
#include "monitors/MemoryMonitor.h"
#include "network/NetworkMonitor.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

// The monitors' own values, copied whole; the JSON names are the server's.
struct StatsSnapshot {
    struct Battery {
        bool isPresent = false;
        std::optional<int> percentage;
        std::optional<bool> isCharging;
        std::optional<QString> powerSource;
        std::optional<int> maximumCapacityPercent;
        std::optional<int> cycleCount;
        QString healthStatus;
        std::optional<int> timeRemainingMinutes;
        static Battery from(const BatteryInfo& reading);
        bool operator==(const Battery&) const = default;  // no floating-point members
    };
    struct System {
        std::optional<QString> model;
        std::optional<QString> cpuBrand;
        int logicalCores = 0;
        double memoryGB = 0;
        QString osVersion;
        std::optional<QString> computerName;
        static System from(const SystemInfo& info);
    };

    QString timestamp;  // ISO 8601 in UTC, whole seconds, "Z"
    CPULoad cpu;
    VMStatistics memory;
    DiskFigures disk;
    NetworkThroughput network;
    Battery battery;
    System system;

    // True when both encode to the same text: every figure bit for bit (-0 and 0 are written
    // differently), every other member equal.
    bool encodesLike(const StatsSnapshot& other) const;
};

namespace SnapshotJson {
nlohmann::json toJson(const CPULoad& s);
nlohmann::json toJson(const VMStatistics& s);
nlohmann::json toJson(const DiskFigures& s);
nlohmann::json toJson(const NetworkThroughput& s);
nlohmann::json toJson(const StatsSnapshot::Battery& s);
nlohmann::json toJson(const StatsSnapshot::System& s);
nlohmann::json toJson(const StatsSnapshot& s);

// Pretty-printed (two spaces a level), keys sorted at every level; absent when a value cannot
// be written as JSON (a number that is not finite).
std::optional<std::string> encode(const nlohmann::json& value);
// The same, with "{}" in place of a value that cannot be written.
std::string encodeOrEmpty(const nlohmann::json& value);
}  // namespace SnapshotJson
