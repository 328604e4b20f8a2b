#pragma once
// The startup volume's capacity and the machine-wide disk read and write rates, once a second
// while disk sampling runs, with the last 60 rate pairs.
#include <QList>
#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/BlockStorageStatsReader.h"

class PeriodicLoop;
class VolumeCapacityReader;

struct DiskIOHistoryPoint {
    int64_t id = 0;
    double readBytesPerSec = 0;
    double writeBytesPerSec = 0;
};

// As df shows them: a reserve for root is neither used nor free, and the share is df's Use%.
struct DiskCapacity {
    double usagePercent = 0;
    double usedGB = 0;
    double freeGB = 0;
    double totalGB = 0;
    bool operator==(const DiskCapacity&) const = default;
};

// The startup volume's capacity and the latest rates; published as one value.
struct DiskFigures {
    DiskCapacity capacity;
    double readBytesPerSec = 0;
    double writeBytesPerSec = 0;
    bool operator==(const DiskFigures&) const = default;
};

struct DiskIOCounters {
    uint64_t read = 0;
    uint64_t write = 0;
};

class DiskMonitor : public QObject {
    Q_OBJECT
    Q_PROPERTY(DiskFigures figures READ figures NOTIFY figuresChanged)
public:
    using WallClock = std::function<std::chrono::system_clock::time_point()>;
    struct Options {
        std::chrono::milliseconds sampleInterval{1000};
        WallClock clock;  // defaults to the system clock; rates use wall-clock time
    };
    static constexpr int historyLimit = 60;

    DiskMonitor(std::shared_ptr<VolumeCapacityReader> capacity,
                std::shared_ptr<BlockStorageStatsReader> storage, QObject* parent = nullptr);
    DiskMonitor(std::shared_ptr<VolumeCapacityReader> capacity,
                std::shared_ptr<BlockStorageStatsReader> storage, Options options,
                QObject* parent = nullptr);
    ~DiskMonitor() override;

    const DiskFigures& figures() const { return figures_; }
    const QList<DiskIOHistoryPoint>& history() const { return history_; }
    const std::optional<DiskIOCounters>& previousCounters() const { return previousCounters_; }
    const std::optional<std::chrono::system_clock::time_point>& previousSampleTime() const {
        return previousSampleTime_;
    }

    // The one-second sampling loop; absent while stopped.
    PeriodicLoop* monitoringTask() const { return monitoringTask_; }
    void startMonitoring();
    void stopMonitoring();

    // One tick: capacity and rates, announced together.
    void sample();
    void refreshCapacity();
    void sampleIO();
    std::optional<DiskCapacity> readCapacity();
    std::optional<DiskIOCounters> readIOCounters();

Q_SIGNALS:
    void figuresChanged();
    void historyChanged();
    void monitoringTaskChanged();

private:
    void readCapacityInto(DiskFigures& next);
    // True when a history point was added.
    bool readRatesInto(DiskFigures& next);

    DiskFigures figures_;
    QList<DiskIOHistoryPoint> history_;
    std::optional<DiskIOCounters> previousCounters_;
    std::optional<std::chrono::system_clock::time_point> previousSampleTime_;
    PeriodicLoop* monitoringTask_ = nullptr;

    std::shared_ptr<VolumeCapacityReader> capacityReader_;
    std::shared_ptr<BlockStorageStatsReader> storageReader_;
    Options options_;
    std::vector<BlockStorageCounters> deviceBuffer_;
};
