/*
 * Publishes machine-wide memory figures and groups the resident memory of processes by name. The
 * figures are read directly in sample(). The process walk runs through OffMain: it lists and
 * groups the processes away from the monitor's state, then hands the finished map to
 * applyProcessMemory on the main thread. Failed readings leave the last figures and rows in place.
 */
#include "monitors/MemoryMonitor.h"

#include "monitors/MonitorSupport.h"
#include "platform/MemoryStatsReader.h"
#include "core/OffMain.h"
#include "core/PeriodicLoop.h"
#include "platform/ResidentSizeLister.h"

#include <limits>
#include <string_view>
#include <unordered_map>

namespace {
constexpr double kGB = 1073741824.0;

// Holds the sum at the maximum on overflow; a wrapped unsigned sum is smaller than either term.
uint64_t saturatingAdd(uint64_t a, uint64_t b) {
    const uint64_t sum = a + b;
    return sum < a ? std::numeric_limits<uint64_t>::max() : sum;
}

}  // namespace

MemoryMonitor::MemoryMonitor(std::shared_ptr<MemoryStatsReader> stats,
                             std::shared_ptr<ResidentSizeLister> residentSizes, QObject* parent)
    : MemoryMonitor(std::move(stats), std::move(residentSizes), Options{}, parent) {}

MemoryMonitor::MemoryMonitor(std::shared_ptr<MemoryStatsReader> stats,
                             std::shared_ptr<ResidentSizeLister> residentSizes, Options options,
                             QObject* parent)
    : QObject(parent),
      statsReader_(std::move(stats)),
      lister_(std::move(residentSizes)),
      options_(options) {
    history_.reserve(historyLimit + 1);
}

MemoryMonitor::~MemoryMonitor() = default;

void MemoryMonitor::startMonitoring() {
    startLoop(
        this, monitoringTask_, options_.sampleInterval, [this] { sample(); },
        &MemoryMonitor::monitoringTaskChanged);
}

void MemoryMonitor::startProcessMonitoring() {
    // A second start must not replace the buffer or loop of a running one.
    if (perProcessTask_) return;
    std::shared_ptr<ResidentSizeLister> lister = lister_;
    // One walk at a time per loop, so the loop's walks share one buffer.
    auto buffer = std::make_shared<std::vector<ResidentSize>>();
    // Each start makes a new buffer, so a walk still finishing from a stopped loop never writes
    // into the new loop's. The shared pointers keep lister and buffer alive until the walk ends.
    startLoop(
        this, perProcessTask_, options_.processInterval,
        [this, lister, buffer](std::function<void()> done) {
            OffMain::run(
                this,
                [lister, buffer] {
                    return lister ? collectProcessMemory(*lister, *buffer) : ProcessMemoryMap{};
                },
                [this, done = std::move(done)](ProcessMemoryMap map) {
                    applyProcessMemory(map);
                    // Reported only once the rows are in place, which also keeps the next walk off
                    // the shared buffer until then.
                    done();
                });
        },
        &MemoryMonitor::perProcessTaskChanged);
}

// Also ends the per-process loop, although startMonitoring does not start it.
void MemoryMonitor::stopMonitoring() {
    stopLoop(this, monitoringTask_, &MemoryMonitor::monitoringTaskChanged);
    stopLoop(this, perProcessTask_, &MemoryMonitor::perProcessTaskChanged);
}

std::optional<VMStatistics> MemoryMonitor::readVMStatistics() {
    if (!statsReader_) return std::nullopt;
    const std::optional<MemoryStats> s = statsReader_->readMemoryStats();
    if (!s) return std::nullopt;
    // Used memory is active, wired and compressed together. With 3, 2 and 1 GB of these on an 8 GB
    // machine, 6 GB are used, 2 GB are free and the usage is 75 percent.
    const uint64_t used =
        saturatingAdd(saturatingAdd(s->activeBytes, s->wiredBytes), s->compressedBytes);
    const double physical = static_cast<double>(s->physicalBytes);
    VMStatistics v;
    if (s->physicalBytes == 0) return std::nullopt;  // no usable reading
    v.usagePercent = clampPercent(static_cast<double>(used) / physical * 100);
    v.usedGB = static_cast<double>(used) / kGB;
    // The three parts may add up to more than physical memory; free is then zero instead of
    // wrapping.
    v.freeGB = static_cast<double>(used > s->physicalBytes ? 0 : s->physicalBytes - used) / kGB;
    v.totalGB = physical / kGB;
    v.activeGB = static_cast<double>(s->activeBytes) / kGB;
    v.wiredGB = static_cast<double>(s->wiredBytes) / kGB;
    v.compressedGB = static_cast<double>(s->compressedBytes) / kGB;
    return v;
}

void MemoryMonitor::sample() {
    const std::optional<VMStatistics> v = readVMStatistics();
    if (!v) return;
    setIfChanged(this, figures_, *v, &MemoryMonitor::statisticsChanged);
    // Added on each good reading, changed or not, so the history advances evenly.
    appendHistoryPoint(history_, MemoryHistoryPoint{0, figures_.usagePercent}, historyLimit);
    Q_EMIT historyChanged();
}

ProcessMemoryMap MemoryMonitor::collectProcessMemory(ResidentSizeLister& lister,
                                                     std::vector<ResidentSize>& buffer) {
    if (!lister.listResidentSizes(buffer)) return {};
    return groupProcessMemory(buffer);
}

ProcessMemoryMap MemoryMonitor::groupProcessMemory(const std::vector<ResidentSize>& processes) {
    // Grouped on the bytes first: one text per name, not one per process.
    std::unordered_map<std::string_view, ProcessMemoryTotal> byName;
    // The keys are views into the names in `processes`, which must stay unchanged until the map is
    // built.
    byName.reserve(processes.size());
    for (const ResidentSize& p : processes) {
        if (p.name.empty()) continue;
        // A new name starts at zero. Two processes of one name with 100 and 50 bytes become one
        // entry of 150 bytes and a count of 2.
        ProcessMemoryTotal& total = byName[p.name];
        total.bytes = saturatingAdd(total.bytes, p.bytes);
        total.count += 1;
    }
    ProcessMemoryMap map;
    map.reserve(static_cast<qsizetype>(byName.size()));
    for (const auto& [name, total] : byName) {
        ProcessMemoryTotal& into =
            map[QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))];
        // Names that differ only in bytes that are not UTF-8 decode alike.
        into.bytes = saturatingAdd(into.bytes, total.bytes);
        // Adds the group's count, not one, since a group may stand for several processes.
        into.count += total.count;
    }
    return map;
}

void MemoryMonitor::applyProcessMemory(const ProcessMemoryMap& map) {
    // An empty map is what a failed walk gives, so the last rows stay instead of the list going
    // blank.
    if (map.isEmpty()) return;
    // Asked once for all rows; zero means unknown, and each row's percent is then 0.
    const uint64_t physical = statsReader_ ? statsReader_->physicalMemory() : 0;
    QList<ProcessMemoryUsage> rows;
    rows.reserve(map.size());
    // The hash has no fixed order, so rows may change places from one walk to the next.
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        ProcessMemoryUsage row;
        row.id = it.key();
        row.name = it.key();
        row.memoryBytes = it->bytes;
        row.percent = physical == 0
                          ? 0
                          : static_cast<double>(it->bytes) / static_cast<double>(physical) * 100;
        row.processCount = it->count;
        rows.append(std::move(row));
    }
    perProcess_ = std::move(rows);
    Q_EMIT perProcessChanged();
}
