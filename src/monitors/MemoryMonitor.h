#pragma once
// Machine-wide memory use once a second (seven figures and a 60-sample history), and the
// resident memory per process name every 2 s, both while memory sampling runs.
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class PeriodicLoop;
class MemoryStatsReader;
class ResidentSizeLister;
struct ResidentSize;

struct MemoryHistoryPoint {
    int64_t id = 0;
    double usage = 0;  // percent
};

struct ProcessMemoryUsage {
    QString id;  // the executable name, the grouping key
    QString name;
    uint64_t memoryBytes = 0;
    double percent = 0;  // of physical memory; may exceed 100
    int64_t processCount = 0;
};

// The seven published figures, GB = 2^30 bytes; published as one value.
struct VMStatistics {
    double usagePercent = 0;
    double usedGB = 0;
    double freeGB = 0;
    double totalGB = 0;
    double activeGB = 0;
    double wiredGB = 0;
    double compressedGB = 0;
    bool operator==(const VMStatistics&) const = default;
};

struct ProcessMemoryTotal {
    uint64_t bytes = 0;
    int64_t count = 0;
};
using ProcessMemoryMap = QHash<QString, ProcessMemoryTotal>;

class MemoryMonitor : public QObject {
    Q_OBJECT
    Q_PROPERTY(VMStatistics statistics READ statistics NOTIFY statisticsChanged)
public:
    struct Options {
        std::chrono::milliseconds sampleInterval{1000};
        std::chrono::milliseconds processInterval{2000};
    };
    static constexpr int historyLimit = 60;

    MemoryMonitor(std::shared_ptr<MemoryStatsReader> stats,
                  std::shared_ptr<ResidentSizeLister> residentSizes, QObject* parent = nullptr);
    MemoryMonitor(std::shared_ptr<MemoryStatsReader> stats,
                  std::shared_ptr<ResidentSizeLister> residentSizes, Options options,
                  QObject* parent = nullptr);
    ~MemoryMonitor() override;

    const VMStatistics& statistics() const { return figures_; }
    const QList<MemoryHistoryPoint>& history() const { return history_; }
    const QList<ProcessMemoryUsage>& perProcess() const { return perProcess_; }

    // The one-second loop and the two-second per-process loop; absent while stopped.
    PeriodicLoop* monitoringTask() const { return monitoringTask_; }
    PeriodicLoop* perProcessTask() const { return perProcessTask_; }

    // Used by MemoryMonitoringService::updateMonitoring.
    void startMonitoring();
    void startProcessMonitoring();
    // Ends both loops; every figure, the history and perProcess stay.
    void stopMonitoring();

    void sample();
    std::optional<VMStatistics> readVMStatistics();

    // Walks the processes and groups them; any failure gives an empty map. Any thread;
    // `buffer` is reused from walk to walk.
    static ProcessMemoryMap collectProcessMemory(ResidentSizeLister& lister,
                                                 std::vector<ResidentSize>& buffer);
    // Sums resident sizes and counts processes per name, the name as it stands (a kernel
    // thread's "kworker/5:0" is not a path); nameless entries are left out.
    static ProcessMemoryMap groupProcessMemory(const std::vector<ResidentSize>& processes);
    // Turns a non-empty map into rows; an empty map leaves perProcess as it is.
    void applyProcessMemory(const ProcessMemoryMap& map);

Q_SIGNALS:
    void statisticsChanged();
    void historyChanged();
    void perProcessChanged();
    void monitoringTaskChanged();
    void perProcessTaskChanged();

private:
    VMStatistics figures_;
    QList<MemoryHistoryPoint> history_;
    QList<ProcessMemoryUsage> perProcess_;
    PeriodicLoop* monitoringTask_ = nullptr;
    PeriodicLoop* perProcessTask_ = nullptr;

    std::shared_ptr<MemoryStatsReader> statsReader_;
    std::shared_ptr<ResidentSizeLister> lister_;
    Options options_;
};
