/*
 * Turns volume sizes and cumulative device byte counters into published disk figures and a rate
 * history. An update copies the current figures, overwrites the parts it could read, then stores
 * the copy and signals if it differs. Rates need two successful counter readings, so the first one
 * only sets the baseline.
 */
#include "monitors/DiskMonitor.h"

#include "monitors/MonitorSupport.h"
#include "core/PeriodicLoop.h"
#include "platform/VolumeCapacityReader.h"

namespace {
constexpr double kGB = 1073741824.0;
}

DiskMonitor::DiskMonitor(std::shared_ptr<VolumeCapacityReader> capacity,
                         std::shared_ptr<BlockStorageStatsReader> storage, QObject* parent)
    : DiskMonitor(std::move(capacity), std::move(storage), Options{}, parent) {}

DiskMonitor::DiskMonitor(std::shared_ptr<VolumeCapacityReader> capacity,
                         std::shared_ptr<BlockStorageStatsReader> storage, Options options,
                         QObject* parent)
    : QObject(parent),
      capacityReader_(std::move(capacity)),
      storageReader_(std::move(storage)),
      options_(std::move(options)) {
    // An empty clock is filled in here because readRatesInto calls it unchecked.
    if (!options_.clock) options_.clock = [] { return std::chrono::system_clock::now(); };
    // One extra slot, since a point is appended before the oldest is dropped.
    history_.reserve(historyLimit + 1);
}

DiskMonitor::~DiskMonitor() = default;

void DiskMonitor::startMonitoring() {
    startLoop(
        this, monitoringTask_, options_.sampleInterval, [this] { sample(); },
        &DiskMonitor::monitoringTaskChanged);
}

void DiskMonitor::stopMonitoring() {
    // The baseline and history survive a stop, so the first rate after a restart averages over the
    // whole pause.
    stopLoop(this, monitoringTask_, &DiskMonitor::monitoringTaskChanged);
}

std::optional<DiskCapacity> DiskMonitor::readCapacity() {
    if (!capacityReader_) return std::nullopt;
    const auto c = capacityReader_->startupVolumeCapacity();
    if (!c || c->totalBytes == 0) return std::nullopt;
    // Without a reported used size it is total minus free; free above total gives 0, as the
    // unsigned subtraction would wrap.
    const uint64_t used =
        c->usedBytes.value_or(c->freeBytes > c->totalBytes ? 0 : c->totalBytes - c->freeBytes);
    DiskCapacity d;
    d.usagePercent = usedSharePercent(static_cast<double>(used), static_cast<double>(c->freeBytes));
    d.usedGB = static_cast<double>(used) / kGB;
    d.freeGB = static_cast<double>(c->freeBytes) / kGB;
    d.totalGB = static_cast<double>(c->totalBytes) / kGB;
    return d;
}

void DiskMonitor::sample() {
    // Starting from the current figures keeps the old values wherever a read fails.
    DiskFigures next = figures_;
    readCapacityInto(next);
    const bool point = readRatesInto(next);
    setIfChanged(this, figures_, next, &DiskMonitor::figuresChanged);
    // Signalled separately because an idle disk adds points while the figures stay equal.
    if (point) Q_EMIT historyChanged();
}

void DiskMonitor::refreshCapacity() {
    DiskFigures next = figures_;
    readCapacityInto(next);
    setIfChanged(this, figures_, next, &DiskMonitor::figuresChanged);
}

void DiskMonitor::sampleIO() {
    DiskFigures next = figures_;
    const bool point = readRatesInto(next);
    setIfChanged(this, figures_, next, &DiskMonitor::figuresChanged);
    if (point) Q_EMIT historyChanged();
}

void DiskMonitor::readCapacityInto(DiskFigures& next) {
    if (const auto c = readCapacity()) next.capacity = *c;
}

std::optional<DiskIOCounters> DiskMonitor::readIOCounters() {
    if (!storageReader_ || !storageReader_->readDeviceCounters(deviceBuffer_)) return std::nullopt;
    DiskIOCounters sum;
    // Tells a true sum of zero from devices that report no counters.
    bool found = false;
    for (const BlockStorageCounters& d : deviceBuffer_) {
        if (d.bytesRead) {
            sum.read += *d.bytesRead;  // wraps modulo 2^64
            found = true;
        }
        if (d.bytesWritten) {
            sum.write += *d.bytesWritten;
            found = true;
        }
    }
    if (!found) return std::nullopt;
    return sum;
}

bool DiskMonitor::readRatesInto(DiskFigures& next) {
    const std::optional<DiskIOCounters> counters = readIOCounters();
    if (!counters) return false;
    const auto now = options_.clock();
    bool point = false;
    if (previousCounters_ && previousSampleTime_) {
        const double elapsed = std::chrono::duration<double>(now - *previousSampleTime_).count();
        // The wall clock can stand still or be set back; then no rate is computed, but the
        // baseline still moves below.
        if (elapsed > 0) {
            const DiskIOCounters& prev = *previousCounters_;
            // From 5000 to 9000 bytes in 2 s gives 2000 per second; a sum that fell, say to 1000,
            // gives 0.
            const double read =
                static_cast<double>(counters->read >= prev.read ? counters->read - prev.read : 0) /
                elapsed;
            const double write =
                static_cast<double>(counters->write >= prev.write ? counters->write - prev.write
                                                                  : 0) /
                elapsed;
            next.readBytesPerSec = read;
            next.writeBytesPerSec = write;
            appendHistoryPoint(history_, DiskIOHistoryPoint{0, read, write}, historyLimit);
            point = true;
        }
    }
    // A failed reading returns before this, so the next rate spans the longer gap.
    previousCounters_ = *counters;
    previousSampleTime_ = now;
    return point;
}
