#pragma once
// CPU load of the whole machine (total, user, system, with a 60-sample history), and, while
// the CPU page's live card asks for it, the per-process CPU list.
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/ProcessorLoadReader.h"

class PeriodicLoop;
class ProcessInfoReader;

struct CPUHistoryPoint {
    int64_t id = 0;
    double usage = 0;  // percent
};

struct ProcessCPUUsage {
    int32_t id = 0;
    int32_t pid = 0;
    QString name;
    double cpuPercent = 0;  // of one processor; may exceed 100
    uint64_t memoryBytes = 0;
};

// Tick sums over all processors, modulo 2^32.
struct CPUTicks {
    uint32_t user = 0;
    uint32_t system = 0;
    uint32_t idle = 0;
    uint32_t nice = 0;
    bool operator==(const CPUTicks&) const = default;
};

// The machine's CPU load over the last interval, in percent; published as one value.
struct CPULoad {
    double currentUsage = 0;  // everything but idle
    double userUsage = 0;
    double systemUsage = 0;
    bool operator==(const CPULoad&) const = default;
};

// One walk over the processes; CPU times in nanoseconds.
struct ProcessSnapshot {
    std::unordered_map<int32_t, uint64_t> cpuTime;
    std::unordered_map<int32_t, uint64_t> memory;
    std::unordered_map<int32_t, QString> names;
    std::chrono::system_clock::time_point time;
};

class CPUMonitor : public QObject {
    Q_OBJECT
    Q_PROPERTY(CPULoad load READ load NOTIFY loadChanged)
public:
    using WallClock = std::function<std::chrono::system_clock::time_point()>;
    struct Options {
        std::chrono::milliseconds sampleInterval{1000};
        std::chrono::milliseconds processInterval{2000};
        WallClock clock;  // defaults to the system clock
    };
    static constexpr int historyLimit = 60;

    CPUMonitor(std::shared_ptr<ProcessorLoadReader> ticks,
               std::shared_ptr<ProcessInfoReader> processes, QObject* parent = nullptr);
    CPUMonitor(std::shared_ptr<ProcessorLoadReader> ticks,
               std::shared_ptr<ProcessInfoReader> processes, Options options,
               QObject* parent = nullptr);
    ~CPUMonitor() override;

    const CPULoad& load() const { return load_; }
    const QList<CPUHistoryPoint>& history() const { return history_; }
    const QList<ProcessCPUUsage>& processes() const { return processes_; }
    const std::optional<CPUTicks>& previousTicks() const { return previousTicks_; }

    // The one-second sampling loop; absent while stopped.
    PeriodicLoop* monitoringTask() const { return monitoringTask_; }
    // The two-second process loop; absent while stopped.
    PeriodicLoop* processTask() const { return processTask_; }

    // Used by CPUMonitoringService::updateMonitoring.
    void startMonitoring();
    void stopMonitoring();
    // Started and stopped by the CPU page's live card only.
    void startProcessMonitoring();
    void stopProcessMonitoring();
    // The processes a table shows; the next walks read their full footprint.
    void setShownProcesses(std::vector<int32_t> pids) { shownPids_ = std::move(pids); }
    const std::vector<int32_t>& shownProcesses() const { return shownPids_; }

    // One reading: updates the figures and the history.
    void sample();
    // The summed ticks of all processors, or absent when they cannot be read.
    std::optional<CPUTicks> readTicks();

    // One process walk; runs on any thread and touches no monitor state. The footprints of
    // `shown` also count their swapped-out memory.
    static ProcessSnapshot collectProcessSnapshot(ProcessInfoReader& reader, const WallClock& clock,
                                                  const std::vector<int32_t>& shown = {});
    void applySnapshot(const ProcessSnapshot& snapshot);

Q_SIGNALS:
    void loadChanged();
    void historyChanged();
    void processesChanged();
    void monitoringTaskChanged();
    void processTaskChanged();

private:
    void setProcesses(QList<ProcessCPUUsage> list);
    void setBaselines(const ProcessSnapshot& snapshot);

    CPULoad load_;
    QList<CPUHistoryPoint> history_;
    QList<ProcessCPUUsage> processes_;
    std::optional<CPUTicks> previousTicks_;
    PeriodicLoop* monitoringTask_ = nullptr;
    PeriodicLoop* processTask_ = nullptr;
    std::unordered_map<int32_t, uint64_t> previousProcCPU_;
    std::optional<std::chrono::system_clock::time_point> previousProcTime_;

    std::shared_ptr<ProcessorLoadReader> ticksReader_;
    std::shared_ptr<ProcessInfoReader> processReader_;
    Options options_;
    std::vector<ProcessorTicks> tickBuffer_;
    std::vector<int32_t> shownPids_;
};
