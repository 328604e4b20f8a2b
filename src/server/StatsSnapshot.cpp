/*
 * Builds the snapshot's sections from raw readings, writes them as JSON and decides whether two
 * snapshots would give the same text. Data runs from the from() functions through the toJson()
 * overloads to encode(), which refuses what JSON cannot express. encodesLike() has to cover each
 * field that toJson() writes, because the server keeps its cached text and its published copy
 * while that comparison holds.
 */
#include "server/StatsSnapshot.h"

#include <bit>
#include <cmath>
#include <cstring>

using nlohmann::json;

namespace {

template <class T>
void putOptional(json& object, const char* key, const std::optional<T>& value) {
    // An absent value leaves its key out, so clients see a missing key and not null.
    if (value) object[key] = *value;
}

// QString needs its own overload because the JSON library cannot convert it; toStdString() gives
// the UTF-8 it expects.
void putOptional(json& object, const char* key, const std::optional<QString>& value) {
    if (value) object[key] = value->toStdString();
}

// Walks objects and arrays down to their numbers and stops at the first NaN or infinity. Integers,
// strings and booleans pass by type.
bool allFinite(const json& value) {
    switch (value.type()) {
        case json::value_t::number_float:
            return std::isfinite(value.get<double>());
        case json::value_t::object:
        case json::value_t::array:
            for (const auto& element : value)
                if (!allFinite(element)) return false;
            return true;
        default:
            return true;
    }
}

// Bit for bit, as the encoder sees them; the sections hold nothing but 8-byte figures.
template <class Section>
bool sameBits(const Section& a, const Section& b) {
    // Guards against a section whose size is not whole 8-byte units; padding bytes would make
    // equal figures compare as different.
    static_assert(sizeof(Section) % 8 == 0);
    // Two equal NaNs match here, where == would call them different and renew the copy each time.
    // 0.0 and -0.0 differ, as they do in the written text.
    return std::memcmp(&a, &b, sizeof(Section)) == 0;
}

}  // namespace

bool StatsSnapshot::encodesLike(const StatsSnapshot& o) const {
    // Pins the number of figures: CPULoad is 3 of them, 24 bytes. Adding one stops the build here,
    // a reminder to extend toJson() as well.
    static_assert(sizeof(CPULoad) == 3 * 8 && sizeof(VMStatistics) == 7 * 8 &&
                  sizeof(DiskFigures) == 6 * 8 && sizeof(NetworkThroughput) == 4 * 8);
    // Strings hold pointers, so this section is compared field by field. A field added to System
    // must be added here too, or its change would leave the old text in use.
    const auto sameSystem = [](const System& a, const System& b) {
        return a.model == b.model && a.cpuBrand == b.cpuBrand && a.logicalCores == b.logicalCores &&
               std::bit_cast<std::uint64_t>(a.memoryGB) ==
                   std::bit_cast<std::uint64_t>(b.memoryGB) &&
               a.osVersion == b.osVersion && a.computerName == b.computerName;
    };
    return timestamp == o.timestamp && sameBits(cpu, o.cpu) && sameBits(memory, o.memory) &&
           sameBits(disk, o.disk) && sameBits(network, o.network) && battery == o.battery &&
           sameSystem(system, o.system);
}

StatsSnapshot::Battery StatsSnapshot::Battery::from(const BatteryInfo& b) {
    Battery s;
    s.isPresent = b.isPresent;
    s.percentage = b.percentage;
    s.isCharging = b.isCharging;
    s.powerSource = b.powerSource;
    // Derived by BatteryInfo, like healthStatus below; the other fields are copied as they are.
    s.maximumCapacityPercent = b.healthPercent();
    s.cycleCount = b.cycleCount;
    s.healthStatus = b.healthCondition();
    s.timeRemainingMinutes = b.timeRemainingMinutes;
    return s;
}

StatsSnapshot::System StatsSnapshot::System::from(const SystemInfo& info) {
    System s;
    // The machine value stands in when there is no model identifier.
    s.model = info.modelIdentifier ? info.modelIdentifier : info.machine;
    s.cpuBrand = info.cpuBrand;
    s.logicalCores = info.cpuCores;
    s.memoryGB = info.memoryGB;
    s.osVersion = info.osVersion;
    s.computerName = info.osComputerName;
    return s;
}

namespace SnapshotJson {

json toJson(const CPULoad& s) {
    return {{"usagePercent", s.currentUsage},
            {"userPercent", s.userUsage},
            {"systemPercent", s.systemUsage}};
}

json toJson(const VMStatistics& s) {
    return {{"usagePercent", s.usagePercent}, {"usedGB", s.usedGB},     {"freeGB", s.freeGB},
            {"totalGB", s.totalGB},           {"activeGB", s.activeGB}, {"wiredGB", s.wiredGB},
            {"compressedGB", s.compressedGB}};
}

// Capacity and throughput are separate in the reading but share one flat object in the output.
json toJson(const DiskFigures& s) {
    const DiskCapacity& c = s.capacity;
    return {{"usagePercent", c.usagePercent},
            {"usedGB", c.usedGB},
            {"freeGB", c.freeGB},
            {"totalGB", c.totalGB},
            {"readBytesPerSec", s.readBytesPerSec},
            {"writeBytesPerSec", s.writeBytesPerSec}};
}

json toJson(const NetworkThroughput& s) {
    return {{"downloadBytesPerSec", s.downloadRate},
            {"uploadBytesPerSec", s.uploadRate},
            {"sessionDownloadBytes", s.sessionDownload},
            {"sessionUploadBytes", s.sessionUpload}};
}

// Presence and health status are written in every case; the rest appear when known, so a client
// must test for each key.
json toJson(const StatsSnapshot::Battery& s) {
    json o = json::object();
    o["isPresent"] = s.isPresent;
    putOptional(o, "percentage", s.percentage);
    putOptional(o, "isCharging", s.isCharging);
    putOptional(o, "powerSource", s.powerSource);
    putOptional(o, "maximumCapacityPercent", s.maximumCapacityPercent);
    putOptional(o, "cycleCount", s.cycleCount);
    o["healthStatus"] = s.healthStatus.toStdString();
    putOptional(o, "timeRemainingMinutes", s.timeRemainingMinutes);
    return o;
}

json toJson(const StatsSnapshot::System& s) {
    json o = json::object();
    putOptional(o, "model", s.model);
    putOptional(o, "cpuBrand", s.cpuBrand);
    o["logicalCores"] = s.logicalCores;
    o["memoryGB"] = s.memoryGB;
    o["osVersion"] = s.osVersion.toStdString();
    putOptional(o, "computerName", s.computerName);
    return o;
}

// The library's default object sorts its keys, so the text starts with "battery" and ends with
// "timestamp", whatever the order here.
json toJson(const StatsSnapshot& s) {
    return {{"timestamp", s.timestamp.toStdString()},
            {"cpu", toJson(s.cpu)},
            {"memory", toJson(s.memory)},
            {"disk", toJson(s.disk)},
            {"network", toJson(s.network)},
            {"battery", toJson(s.battery)},
            {"system", toJson(s.system)}};
}

std::optional<std::string> encode(const json& value) {
    // The JSON library would write a non-finite number as null; such a reading is not published.
    if (!allFinite(value)) return std::nullopt;
    // Writes with two-space indentation. A string that is not valid UTF-8 makes dump() throw,
    // which becomes the same empty result as a non-finite number.
    try {
        return value.dump(2);
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

// callTool() compares against this exact "{}" to detect failure. A written snapshot has seven
// keys, so the two cannot be confused.
std::string encodeOrEmpty(const json& value) { return encode(value).value_or("{}"); }

}  // namespace SnapshotJson
