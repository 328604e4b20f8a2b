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

struct DiskCapacity {
    double usagePercent = 0;
    double usedGB = 0;
    double freeGB = 0;
    double totalGB = 0;
};

struct DiskIOCounters {
    uint64_t read = 0;
    uint64_t write = 0;
};

class DiskMonitor : public QObject {
    Q_OBJECT
    Q_PROPERTY(double usagePercent READ usagePercent NOTIFY usagePercentChanged)
    Q_PROPERTY(double usedGB READ usedGB NOTIFY usedGBChanged)
    Q_PROPERTY(double freeGB READ freeGB NOTIFY freeGBChanged)
    Q_PROPERTY(double totalGB READ totalGB NOTIFY totalGBChanged)
    Q_PROPERTY(double readBytesPerSec READ readBytesPerSec NOTIFY readBytesPerSecChanged)
    Q_PROPERTY(double writeBytesPerSec READ writeBytesPerSec NOTIFY writeBytesPerSecChanged)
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

    double usagePercent() const { return capacity_.usagePercent; }
    double usedGB() const { return capacity_.usedGB; }
    double freeGB() const { return capacity_.freeGB; }
    double totalGB() const { return capacity_.totalGB; }
    double readBytesPerSec() const { return readBytesPerSec_; }
    double writeBytesPerSec() const { return writeBytesPerSec_; }
    const QList<DiskIOHistoryPoint>& history() const { return history_; }
    const std::optional<DiskIOCounters>& previousCounters() const { return previousCounters_; }
    const std::optional<std::chrono::system_clock::time_point>& previousSampleTime() const {
        return previousSampleTime_;
    }

    // The one-second sampling loop; absent while stopped.
    PeriodicLoop* monitoringTask() const { return monitoringTask_; }
    void startMonitoring();
    void stopMonitoring();

    void refreshCapacity();
    void sampleIO();
    std::optional<DiskCapacity> readCapacity();
    std::optional<DiskIOCounters> readIOCounters();

Q_SIGNALS:
    void usagePercentChanged();
    void usedGBChanged();
    void freeGBChanged();
    void totalGBChanged();
    void readBytesPerSecChanged();
    void writeBytesPerSecChanged();
    void historyChanged();
    void previousCountersChanged();
    void previousSampleTimeChanged();
    void monitoringTaskChanged();

private:
    DiskCapacity capacity_;
    double readBytesPerSec_ = 0;
    double writeBytesPerSec_ = 0;
    QList<DiskIOHistoryPoint> history_;
    std::optional<DiskIOCounters> previousCounters_;
    std::optional<std::chrono::system_clock::time_point> previousSampleTime_;
    PeriodicLoop* monitoringTask_ = nullptr;

    std::shared_ptr<VolumeCapacityReader> capacityReader_;
    std::shared_ptr<BlockStorageStatsReader> storageReader_;
    Options options_;
    std::vector<BlockStorageCounters> deviceBuffer_;
};
