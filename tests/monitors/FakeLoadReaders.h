/*
 * Lets tests decide what the load monitors read, by scripting each platform reader with plain
 * values. In most of the fakes an empty optional stands for a failed read, so tests can tell
 * failure from a successful but empty result. The monitors hold the fakes through shared pointers,
 * so a test can change the script between samples. The process and resident-size fakes also lock
 * and count their calls, for use by loops that run while the test looks on. SignalCounter records
 * how often a monitor announces a change.
 */
#pragma once
// Scripted stand-ins for the platform readers behind the load monitors.
#include "platform/BlockStorageStatsReader.h"
#include "platform/MemoryStatsReader.h"
#include "platform/ProcessInfoReader.h"
#include "platform/ProcessorLoadReader.h"
#include "platform/ResidentSizeLister.h"
#include "platform/VolumeCapacityReader.h"

#include <QObject>

#include <QMutex>

#include <atomic>
#include <map>
#include <memory>

struct FakeTicks : ProcessorLoadReader {
    // Starts as a successful read of no processors; reset() turns it into a failure.
    std::optional<std::vector<ProcessorTicks>> next = std::vector<ProcessorTicks>{};
    int reads = 0;
    bool readProcessorTicks(std::vector<ProcessorTicks>& out) override {
        ++reads;
        if (!next) return false;
        out = *next;
        return true;
    }
    void set(uint32_t user, uint32_t system, uint32_t idle, uint32_t nice) {
        next = std::vector<ProcessorTicks>{{user, system, idle, nice}};
    }
    // Moves the one processor's counters on.
    void advance(uint32_t user, uint32_t system, uint32_t idle, uint32_t nice) {
        // Needs an earlier set(): at(0) throws on the initial empty list, and the optional must
        // hold a value. The additions wrap at 2^32, which the wrap test relies on.
        ProcessorTicks& t = next->at(0);
        t.user += user;
        t.system += system;
        t.idle += idle;
        t.nice += nice;
    }
};

struct FakeMemory : MemoryStatsReader {
    std::optional<MemoryStats> next;
    int reads = 0;
    std::optional<MemoryStats> readMemoryStats() override {
        ++reads;
        return next;
    }
    // Without a script the memory size is 0, and this call is not counted in reads.
    uint64_t physicalMemory() override { return next ? next->physicalBytes : 0; }
};

// The methods lock, so set() may run during a walk. Tests also write table and swapped directly,
// which is sound only while no walk can be running.
struct FakeProcesses : ProcessInfoReader {
    using Entry = std::optional<ProcessReading>;
    QMutex mutex;
    // An entry without a value is listed but cannot be read, like a process that exits between the
    // two calls.
    std::map<int32_t, Entry> table;
    std::atomic<int> walks{0};
    std::vector<int32_t> listAllPIDs() override {
        QMutexLocker lock(&mutex);
        ++walks;
        std::vector<int32_t> pids;
        for (const auto& [pid, e] : table) pids.push_back(pid);
        return pids;
    }
    std::optional<ProcessReading> readProcess(int32_t pid) override {
        QMutexLocker lock(&mutex);
        auto it = table.find(pid);
        return it == table.end() ? std::nullopt : it->second;
    }
    std::map<int32_t, uint64_t> swapped;
    // Returns one value per requested id, in the same order, with 0 for ids that have no swapped
    // amount.
    std::vector<uint64_t> readSwappedBytes(const std::vector<int32_t>& pids) override {
        QMutexLocker lock(&mutex);
        std::vector<uint64_t> out;
        for (const int32_t pid : pids) out.push_back(swapped.count(pid) ? swapped.at(pid) : 0);
        return out;
    }
    void set(int32_t pid, uint64_t cpuNs, uint64_t memory, std::optional<QString> name) {
        QMutexLocker lock(&mutex);
        table[pid] = ProcessReading{cpuNs, memory, std::move(name)};
    }
};

struct FakeLister : ResidentSizeLister {
    QMutex mutex;
    std::optional<std::vector<ResidentSize>> output;
    std::atomic<int> runs{0};
    bool listResidentSizes(std::vector<ResidentSize>& out) override {
        // Counted before the outcome is known, so failed runs are included. Runs fail until
        // setOutput() supplies a list.
        ++runs;
        QMutexLocker lock(&mutex);
        if (!output) return false;
        out = *output;
        return true;
    }
    void setOutput(std::optional<std::vector<ResidentSize>> o) {
        QMutexLocker lock(&mutex);
        output = std::move(o);
    }
};

struct FakeCapacity : VolumeCapacityReader {
    std::optional<VolumeCapacity> next;
    std::optional<VolumeCapacity> startupVolumeCapacity() override { return next; }
};

struct FakeStorage : BlockStorageStatsReader {
    // Starts as a successful read with no devices, whereas FakeCapacity fails until it is given a
    // value.
    std::optional<std::vector<BlockStorageCounters>> next = std::vector<BlockStorageCounters>{};
    bool readDeviceCounters(std::vector<BlockStorageCounters>& out) override {
        if (!next) return false;
        out = *next;
        return true;
    }
    void set(uint64_t read, uint64_t write) {
        next = std::vector<BlockStorageCounters>{{read, write}};
    }
};

// Counts the emissions of one signal.
class SignalCounter {
public:
    template <class Object, class Signal>
    SignalCounter(Object* object, Signal signal) {
        // The connection lasts as long as the object and can outlive this counter. The lambda
        // therefore holds its own share of the count instead of a pointer to the counter.
        QObject::connect(object, signal, object, [count = count_] { ++*count; });
    }
    int count() const { return *count_; }

private:
    std::shared_ptr<int> count_ = std::make_shared<int>(0);
};

// One of each fake, for tests that build all three services.
struct FakeLoadReaders {
    std::shared_ptr<FakeTicks> ticks = std::make_shared<FakeTicks>();
    std::shared_ptr<FakeProcesses> procs = std::make_shared<FakeProcesses>();
    std::shared_ptr<FakeMemory> memory = std::make_shared<FakeMemory>();
    std::shared_ptr<FakeLister> ps = std::make_shared<FakeLister>();
    std::shared_ptr<FakeCapacity> capacity = std::make_shared<FakeCapacity>();
    std::shared_ptr<FakeStorage> storage = std::make_shared<FakeStorage>();
};
