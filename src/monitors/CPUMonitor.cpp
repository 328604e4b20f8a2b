/*
 * Turns summed processor ticks into load percentages with a history, and process walks into
 * per-process CPU rows. Both work on differences, so a first reading yields no figures and only
 * becomes the baseline for the next. The two loops start and stop separately. The load loop
 * samples directly, while each process walk goes through OffMain and comes back to applySnapshot,
 * so monitor state is changed only on the main thread.
 */
#include "monitors/CPUMonitor.h"

#include "monitors/MonitorSupport.h"
#include "core/OffMain.h"
#include "core/PeriodicLoop.h"
#include "platform/ProcessInfoReader.h"

CPUMonitor::CPUMonitor(std::shared_ptr<ProcessorLoadReader> ticks,
                       std::shared_ptr<ProcessInfoReader> processes, QObject* parent)
    : CPUMonitor(std::move(ticks), std::move(processes), Options{}, parent) {}

CPUMonitor::CPUMonitor(std::shared_ptr<ProcessorLoadReader> ticks,
                       std::shared_ptr<ProcessInfoReader> processes, Options options,
                       QObject* parent)
    : QObject(parent),
      ticksReader_(std::move(ticks)),
      processReader_(std::move(processes)),
      options_(std::move(options)) {
    // An empty clock would throw when called, and the walk without a reader calls it unchecked.
    if (!options_.clock) options_.clock = [] { return std::chrono::system_clock::now(); };
    history_.reserve(historyLimit + 1);
}

CPUMonitor::~CPUMonitor() = default;

void CPUMonitor::startMonitoring() {
    startLoop(
        this, monitoringTask_, options_.sampleInterval, [this] { sample(); },
        &CPUMonitor::monitoringTaskChanged);
}

// previousTicks_ is kept, so the first load after a restart is averaged over the whole pause.
void CPUMonitor::stopMonitoring() {
    stopLoop(this, monitoringTask_, &CPUMonitor::monitoringTaskChanged);
}

// Reuses tickBuffer_ from call to call. The sums may wrap, because sample() uses only their
// differences.
std::optional<CPUTicks> CPUMonitor::readTicks() {
    if (!ticksReader_ || !ticksReader_->readProcessorTicks(tickBuffer_)) return std::nullopt;
    CPUTicks sum;
    for (const ProcessorTicks& p : tickBuffer_) {
        sum.user += p.user;  // unsigned: wraps modulo 2^32
        sum.system += p.system;
        sum.idle += p.idle;
        sum.nice += p.nice;
    }
    return sum;
}

// Computes the load from the tick differences since the last successful reading. With 200 ticks in
// total, 150 of them idle, 30 user and 20 system, the load is 25, 15 and 10 percent. Nice ticks
// count towards the total and currentUsage but have no figure of their own.
void CPUMonitor::sample() {
    const std::optional<CPUTicks> reading = readTicks();
    if (!reading) return;
    const CPUTicks now = *reading;
    if (!previousTicks_) {
        previousTicks_ = now;
        return;
    }
    const CPUTicks prev = *previousTicks_;
    previousTicks_ = now;
    const uint32_t totalNow = now.user + now.system + now.idle + now.nice;
    const uint32_t totalPrev = prev.user + prev.system + prev.idle + prev.nice;
    // No ticks have passed, so there is nothing to divide by; this turn adds no history point.
    if (totalNow == totalPrev) return;
    // Unsigned subtraction stays right across one wrap: from 4294967290 to 10 gives 16.
    const double dTotal = static_cast<uint32_t>(totalNow - totalPrev);
    const double dIdle = static_cast<uint32_t>(now.idle - prev.idle);
    const double dUser = static_cast<uint32_t>(now.user - prev.user);
    const double dSystem = static_cast<uint32_t>(now.system - prev.system);

    const CPULoad load{clampPercent((1 - dIdle / dTotal) * 100), clampPercent(dUser / dTotal * 100),
                       clampPercent(dSystem / dTotal * 100)};
    setIfChanged(this, load_, load, &CPUMonitor::loadChanged);
    // A point is added even when the load is unchanged, so the history keeps advancing on an idle
    // machine.
    appendHistoryPoint(history_, CPUHistoryPoint{0, load_.currentUsage}, historyLimit);
    Q_EMIT historyChanged();
}

void CPUMonitor::startProcessMonitoring() {
    if (processTask_) return;
    // The walk holds its own reference to the reader and its own copy of the clock, so it never
    // has to reach through the monitor from another thread.
    std::shared_ptr<ProcessInfoReader> reader = processReader_;
    WallClock clock = options_.clock;
    startLoop(
        this, processTask_, options_.processInterval,
        [this, reader, clock](std::function<void()> done) {
            // The walk runs off the main thread; its result is applied on the main thread
            // while the monitor exists, even if the loop was stopped meanwhile.
            OffMain::run(
                this,
                [reader, clock, shown = shownPids_] {
                    // The shown pids were copied when this walk began; a later setShownProcesses
                    // counts from the next walk.
                    return reader ? collectProcessSnapshot(*reader, clock, shown)
                                  : ProcessSnapshot{{}, {}, {}, clock()};
                },
                [this, done = std::move(done)](ProcessSnapshot snapshot) {
                    applySnapshot(snapshot);
                    done();
                });
        },
        &CPUMonitor::processTaskChanged);
}

// Dropping the baselines means a walk that finishes after the stop only sets a new baseline and
// cannot refill the emptied list.
void CPUMonitor::stopProcessMonitoring() {
    stopLoop(this, processTask_, &CPUMonitor::processTaskChanged);
    previousProcCPU_.clear();
    previousProcTime_.reset();
    setProcesses({});
}

ProcessSnapshot CPUMonitor::collectProcessSnapshot(ProcessInfoReader& reader,
                                                   const WallClock& clock,
                                                   const std::vector<int32_t>& shown) {
    ProcessSnapshot snapshot;
    const std::vector<int32_t> pids = reader.listAllPIDs();
    snapshot.cpuTime.reserve(pids.size());
    snapshot.memory.reserve(pids.size());
    snapshot.names.reserve(pids.size());
    for (const int32_t pid : pids) {
        if (pid < 1) continue;
        std::optional<ProcessReading> reading = reader.readProcess(pid);
        // A process may exit between the listing and the reading; it is then left out of all three
        // maps.
        if (!reading) continue;
        snapshot.cpuTime[pid] = reading->cpuTimeNs;
        snapshot.memory[pid] = reading->physFootprintBytes;
        std::optional<QString>& name = reading->name;
        snapshot.names[pid] = (name && !name->isEmpty())
                                  ? std::move(*name)
                                  : QStringLiteral("PID ") + QString::number(pid);
    }
    // Swap is read only for shown processes that this walk found, and the answers are matched to
    // them by position.
    std::vector<int32_t> present;
    present.reserve(shown.size());
    for (const int32_t pid : shown)
        if (snapshot.memory.count(pid)) present.push_back(pid);
    const std::vector<uint64_t> swapped = reader.readSwappedBytes(present);
    for (size_t i = 0; i < present.size() && i < swapped.size(); ++i) {
        uint64_t& bytes = snapshot.memory[present[i]];
        // The sum is held at the maximum when it would overflow; a wrapped sum is smaller than its
        // first term.
        bytes = bytes + swapped[i] < bytes ? UINT64_MAX : bytes + swapped[i];
    }
    // Stamped after the walk, so the interval runs from the end of one walk to the end of the
    // next.
    snapshot.time = clock ? clock() : std::chrono::system_clock::now();
    return snapshot;
}

void CPUMonitor::setBaselines(const ProcessSnapshot& snapshot) {
    previousProcCPU_ = snapshot.cpuTime;
    previousProcTime_ = snapshot.time;
}

void CPUMonitor::setProcesses(QList<ProcessCPUUsage> list) {
    processes_ = std::move(list);
    Q_EMIT processesChanged();
}

void CPUMonitor::applySnapshot(const ProcessSnapshot& snapshot) {
    if (!previousProcTime_) {
        setBaselines(snapshot);
        return;
    }
    const double elapsed =
        std::chrono::duration<double>(snapshot.time - *previousProcTime_).count();
    // Also catches a clock that was set back. Too short an interval would inflate the percentages,
    // so the old rows stay and only the baselines move.
    if (!(elapsed > 0.1)) {
        setBaselines(snapshot);
        return;
    }
    QList<ProcessCPUUsage> rows;
    rows.reserve(static_cast<qsizetype>(snapshot.cpuTime.size()));
    for (const auto& [pid, t] : snapshot.cpuTime) {
        const auto prev = previousProcCPU_.find(pid);
        // A process first seen in this walk has no earlier CPU time and gets its row from the next
        // one.
        if (prev == previousProcCPU_.end()) continue;
        ProcessCPUUsage row;
        row.id = pid;
        row.pid = pid;
        const auto name = snapshot.names.find(pid);
        row.name = name != snapshot.names.end() ? name->second
                                                : QStringLiteral("PID ") + QString::number(pid);
        // CPU time can be lower than before when a pid has been reused; it then counts as zero
        // instead of wrapping.
        const uint64_t delta = t >= prev->second ? t - prev->second : 0;
        // 500,000,000 ns of CPU time over 2 s gives 25 percent; 3,000,000,000 ns gives 150.
        row.cpuPercent = static_cast<double>(delta) / 1e9 / elapsed * 100;
        const auto mem = snapshot.memory.find(pid);
        row.memoryBytes = mem != snapshot.memory.end() ? mem->second : 0;
        rows.append(std::move(row));
    }
    setProcesses(std::move(rows));
    // Replaced last, since the rows above are measured against the old baselines.
    setBaselines(snapshot);
}
