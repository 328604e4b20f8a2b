#include "monitors/MemoryMonitor.h"

#include "monitors/MonitorSupport.h"
#include "platform/MemoryStatsReader.h"
#include "core/OffMain.h"
#include "core/PeriodicLoop.h"
#include "platform/ResidentSizeLister.h"

#include <QStringDecoder>

#include <limits>

namespace {
constexpr double kGB = 1073741824.0;

uint64_t saturatingAdd(uint64_t a, uint64_t b) {
    const uint64_t sum = a + b;
    return sum < a ? std::numeric_limits<uint64_t>::max() : sum;
}

bool isBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

// Decimal, optionally with a leading '+'; absent when not a number or 2^54 KiB or more.
std::optional<uint64_t> parseKiB(QStringView field) {
    if (field.startsWith(QLatin1Char('+'))) field = field.mid(1);
    if (field.isEmpty()) return std::nullopt;
    constexpr uint64_t limit = uint64_t{1} << 54;
    uint64_t v = 0;
    for (const QChar c : field) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
        v = v * 10 + static_cast<uint64_t>(c.unicode() - '0');
        if (v >= limit) return std::nullopt;
    }
    return v;
}

// The last path component, as a path API gives it: trailing slashes do not count.
QStringView lastPathComponent(QStringView path) {
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0 || path.size() == 1) return path;
    return path.mid(slash + 1);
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
    startLoop(this, monitoringTask_, options_.sampleInterval, [this] { sample(); },
              &MemoryMonitor::monitoringTaskChanged);
}

void MemoryMonitor::startProcessMonitoring() {
    if (perProcessTask_) return;
    std::shared_ptr<ResidentSizeLister> lister = lister_;
    startLoop(
        this, perProcessTask_, options_.processInterval,
        [this, lister](std::function<void()> done) {
            OffMain::run(
                this, [lister] { return lister ? collectProcessMemory(*lister) : ProcessMemoryMap{}; },
                [this, done = std::move(done)](ProcessMemoryMap map) {
                    applyProcessMemory(map);
                    done();
                });
        },
        &MemoryMonitor::perProcessTaskChanged);
}

void MemoryMonitor::stopMonitoring() {
    stopLoop(this, monitoringTask_, &MemoryMonitor::monitoringTaskChanged);
    stopLoop(this, perProcessTask_, &MemoryMonitor::perProcessTaskChanged);
}

std::optional<VMStatistics> MemoryMonitor::readVMStatistics() {
    if (!statsReader_) return std::nullopt;
    const std::optional<MemoryStats> s = statsReader_->readMemoryStats();
    if (!s) return std::nullopt;
    const uint64_t used = saturatingAdd(saturatingAdd(s->activeBytes, s->wiredBytes),
                                        s->compressedBytes);
    const double physical = static_cast<double>(s->physicalBytes);
    VMStatistics v;
    if (s->physicalBytes == 0) return std::nullopt;  // no usable reading
    v.usagePercent = clampPercent(static_cast<double>(used) / physical * 100);
    v.usedGB = static_cast<double>(used) / kGB;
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
    appendHistoryPoint(history_, MemoryHistoryPoint{0, figures_.usagePercent}, historyLimit);
    Q_EMIT historyChanged();
}

ProcessMemoryMap MemoryMonitor::collectProcessMemory(ResidentSizeLister& lister) {
    const std::optional<QByteArray> output = lister.listResidentSizes();
    if (!output) return {};
    return parseProcessMemory(*output);
}

ProcessMemoryMap MemoryMonitor::parseProcessMemory(const QByteArray& output) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(output);
    if (decoder.hasError()) return {};
    ProcessMemoryMap map;
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        qsizetype i = 0;
        while (i < line.size() && line[i] == QLatin1Char(' ')) ++i;
        if (i == line.size()) continue;
        line = line.mid(i);
        const qsizetype space = line.indexOf(QLatin1Char(' '));
        if (space < 0) continue;
        const std::optional<uint64_t> kib = parseKiB(line.first(space));
        if (!kib) continue;
        QStringView command = line.mid(space + 1);
        while (!command.isEmpty() && isBlank(command.front())) command = command.mid(1);
        while (!command.isEmpty() && isBlank(command.back())) command.chop(1);
        if (command.isEmpty()) continue;
        QStringView key = lastPathComponent(command);
        if (key.isEmpty()) key = command;
        ProcessMemoryTotal& total = map[key.toString()];
        total.bytes = saturatingAdd(total.bytes, *kib * 1024);
        total.count += 1;
    }
    return map;
}

void MemoryMonitor::applyProcessMemory(const ProcessMemoryMap& map) {
    if (map.isEmpty()) return;
    const uint64_t physical = statsReader_ ? statsReader_->physicalMemory() : 0;
    QList<ProcessMemoryUsage> rows;
    rows.reserve(map.size());
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        ProcessMemoryUsage row;
        row.id = it.key();
        row.name = it.key();
        row.memoryBytes = it->bytes;
        row.percent = physical == 0 ? 0
                                    : static_cast<double>(it->bytes) /
                                          static_cast<double>(physical) * 100;
        row.processCount = it->count;
        rows.append(std::move(row));
    }
    perProcess_ = std::move(rows);
    Q_EMIT perProcessChanged();
}
