#include "network/NetworkMonitor.h"

#include "core/Saturating.h"
#include "platform/FlowCounterTool.h"
#include "platform/HostNameResolver.h"
#include "platform/InterfaceCounters.h"
#include "core/OffMain.h"
#include "core/PeriodicLoop.h"

#include <QStringDecoder>
#include <QThreadPool>
#include <QTimer>

#include <charconv>
#include <chrono>

namespace {

// A few background threads for reverse lookups. Never destroyed, so quitting never waits for a
// resolver that is slow to answer.
QThreadPool* lookupPool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(4);
        return p;
    }();
    return pool;
}

bool allNumeric(QStringView text) {
    for (QChar c : text)
        if (!c.isNumber()) return false;
    return true;
}

// Digits with an optional leading plus sign, at most 2^64 - 1.
std::optional<uint64_t> parseCount(QStringView text) {
    if (text.startsWith(QLatin1Char('+'))) text = text.mid(1);
    if (text.isEmpty()) return std::nullopt;
    while (text.size() > 1 && text.front() == QLatin1Char('0')) text = text.mid(1);
    // At most 20 digits fit 2^64 - 1; the narrow copy lets the standard parser read them.
    char digits[20];
    if (text.size() > qsizetype(sizeof digits)) return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u > 0x7f) return std::nullopt;
        digits[i] = char(u);
    }
    uint64_t value = 0;
    const char* last = digits + text.size();
    const auto [end, error] = std::from_chars(digits, last, value);
    if (error != std::errc() || end != last) return std::nullopt;
    return value;
}

// The application name of a process key: without its last "." and a numeric suffix.
QString applicationName(const QString& processKey) {
    const qsizetype dot = processKey.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0 && allNumeric(QStringView(processKey).mid(dot + 1))) return processKey.left(dot);
    return processKey;
}

}  // namespace

// One run of the per-application sampler. Stopping deletes it, which also drops the result of a
// tool run still under way: a run started before the stop never becomes a baseline.
class NetworkMonitor::FlowSampleTask : public QObject {
public:
    explicit FlowSampleTask(NetworkMonitor* monitor) : QObject(monitor), monitor_(monitor) {}

    void start() {
        QTimer::singleShot(0, Qt::PreciseTimer, this, [this] { step(); });
    }

    void cancel() {
        cancelled_ = true;
        deleteLater();
    }

private:
    struct Sample {
        std::optional<FlowReading> reading;  // absent: a failed run, which changes nothing
        QDateTime at;
    };

    void step() {
        if (cancelled_) return;
        std::shared_ptr<FlowCounterTool> tool = monitor_->platform_.flowTool;
        OffMain::run(
            this,
            [tool] {
                Sample sample;
                sample.reading = readFlows(tool.get());
                sample.at = QDateTime::currentDateTimeUtc();
                return sample;
            },
            [this](Sample sample) {
                if (cancelled_) return;
                if (sample.reading) monitor_->processFlows(*sample.reading, sample.at);
                if (cancelled_) return;  // the callback may have stopped the sampler
                const auto interval = std::chrono::milliseconds(
                    static_cast<qint64>(monitor_->perAppInterval() * 1000.0));
                QTimer::singleShot(interval, Qt::PreciseTimer, this, [this] { step(); });
            });
    }

    NetworkMonitor* monitor_;
    bool cancelled_ = false;
};

NetworkMonitor::NetworkMonitor(NetworkPlatform platform, QObject* parent)
    : QObject(parent), platform_(std::move(platform)) {}

NetworkMonitor::~NetworkMonitor() = default;

void NetworkMonitor::setPerAppInterval(double seconds) {
    if (perAppInterval_ == seconds) return;
    perAppInterval_ = seconds;
    Q_EMIT perAppIntervalChanged(seconds);
}

// --- Throughput ---------------------------------------------------------------------------

ByteCounts NetworkMonitor::sumInterfaceBytes(const QList<InterfaceCounter>& interfaces) {
    ByteCounts total;
    for (const InterfaceCounter& entry : interfaces) {
        if (entry.name.startsWith(QLatin1String("lo"))) continue;
        total.inBytes = saturatingAdd(total.inBytes, entry.receivedBytes);
        total.outBytes = saturatingAdd(total.outBytes, entry.sentBytes);
    }
    return total;
}

std::optional<ByteCounts> NetworkMonitor::readInterfaceBytes() const {
    if (!platform_.interfaces) return std::nullopt;
    std::optional<QList<InterfaceCounter>> list = platform_.interfaces->read();
    if (!list) return std::nullopt;
    return sumInterfaceBytes(*list);
}

void NetworkMonitor::sampleThroughput() {
    // A failed reading skips the tick and keeps the baseline; taking it as zeros would count
    // the whole counters as one tick's traffic at the next good reading.
    const std::optional<ByteCounts> current = readInterfaceBytes();
    if (!current) return;
    if (previousInterfaceBytes_) {
        const uint64_t received = counterDelta(current->inBytes, previousInterfaceBytes_->inBytes);
        const uint64_t sent = counterDelta(current->outBytes, previousInterfaceBytes_->outBytes);
        const NetworkThroughput next{static_cast<double>(received), static_cast<double>(sent),
                                     saturatingAdd(throughput_.sessionDownload, received),
                                     saturatingAdd(throughput_.sessionUpload, sent)};
        if (next != throughput_) {
            throughput_ = next;
            Q_EMIT throughputChanged();
        }
        const qint64 nextId = history_.isEmpty() ? 0 : history_.last().id + 1;
        history_.append({nextId, next.downloadRate, next.uploadRate});
        while (history_.size() > historyLimit) history_.removeFirst();
        Q_EMIT historyChanged();
    }
    previousInterfaceBytes_ = current;
}

void NetworkMonitor::startThroughput() {
    if (throughputTask_) return;
    throughputTask_ = new PeriodicLoop(
        std::chrono::seconds(1), [this] { sampleThroughput(); }, this);
    throughputTask_->start();
    Q_EMIT throughputTaskChanged();
}

void NetworkMonitor::stopThroughput() {
    if (throughputTask_) {
        throughputTask_->cancel();
        throughputTask_->deleteLater();
        throughputTask_ = nullptr;
        Q_EMIT throughputTaskChanged();
    }
    previousInterfaceBytes_.reset();
}

// --- Per-application flows ----------------------------------------------------------------

QObject* NetworkMonitor::perAppTask() const { return perAppTask_; }

void NetworkMonitor::startPerApp() {
    if (perAppTask_) return;
    perAppTask_ = new FlowSampleTask(this);
    perAppTask_->start();
    Q_EMIT perAppTaskChanged();
}

void NetworkMonitor::stopPerApp() {
    if (perAppTask_) {
        perAppTask_->cancel();
        perAppTask_ = nullptr;
        Q_EMIT perAppTaskChanged();
    }
    previousFlowBytes_ = {};
    flowsPrimed_ = false;
}

std::optional<NetworkMonitor::FlowReading> NetworkMonitor::readNettopFlows() const {
    return readFlows(platform_.flowTool.get());
}

std::optional<NetworkMonitor::FlowReading> NetworkMonitor::readFlows(FlowCounterTool* tool) {
    if (!tool) return std::nullopt;
    const std::optional<QByteArray> output = tool->runOnce();
    if (!output) return std::nullopt;
    return parseNettopOutput(*output);
}

std::optional<QString> NetworkMonitor::parseRemoteIP(QStringView field) {
    const qsizetype arrow = field.indexOf(QLatin1String("<->"));
    if (arrow < 0) return std::nullopt;
    QStringView remote = field.mid(arrow + 3);
    const bool v6 =
        field.startsWith(QLatin1String("tcp6")) || field.startsWith(QLatin1String("udp6"));
    const QChar separator = v6 ? QLatin1Char('.') : QLatin1Char(':');
    const qsizetype port = remote.lastIndexOf(separator);
    if (port >= 0) remote = remote.left(port);
    while (!remote.isEmpty() && (remote.front() == u' ' || remote.front() == u'\t'))
        remote = remote.mid(1);
    while (!remote.isEmpty() && (remote.back() == u' ' || remote.back() == u'\t')) remote.chop(1);
    if (remote.isEmpty() || remote.contains(QLatin1Char('*')) ||
        remote == QLatin1String("127.0.0.1") || remote == QLatin1String("::1"))
        return std::nullopt;
    return remote.toString();
}

std::optional<NetworkMonitor::FlowReading> NetworkMonitor::parseNettopOutput(
    const QByteArray& output) {
    // Whole or nothing: a cut-short list would read as connections that closed, which then
    // count in full when they show up again.
    QByteArrayView text(output);
    while (text.endsWith('\n')) text.chop(1);
    const QByteArrayView last = text.sliced(text.lastIndexOf('\n') + 1);
    if (last != QByteArrayView(completionLine)) return std::nullopt;
    FlowReading reading;
    QString currentProcess;
    bool haveProcess = false;
    for (qsizetype start = 0, end = 0; start < output.size(); start = end + 1) {
        end = output.indexOf('\n', start);
        if (end < 0) end = output.size();
        const QByteArrayView raw = QByteArrayView(output).sliced(start, end - start);
        if (raw.isEmpty()) continue;
        // A line that is not UTF-8 is dropped alone: one oddly named process must not cost
        // every other application its sample. An unreadable process line also ends the
        // connections that follow it, which would otherwise count for the process before.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder(raw);
        if (decoder.hasError()) {
            if (!raw.contains("<->")) haveProcess = false;
            continue;
        }
        const QStringView line(text);
        const QList<QStringView> fields = line.split(QLatin1Char(','));
        const QStringView first = fields.first();
        if (first.isEmpty()) continue;
        if (!first.contains(QLatin1String("<->"))) {
            const qsizetype dot = first.lastIndexOf(QLatin1Char('.'));
            haveProcess = dot >= 0 && allNumeric(first.mid(dot + 1));
            if (haveProcess) currentProcess = first.toString();
            continue;
        }
        if (!haveProcess || fields.size() < 3) continue;
        const std::optional<uint64_t> in = parseCount(fields[1]);
        if (!in) continue;
        const std::optional<uint64_t> out = parseCount(fields[2]);
        if (!out) continue;
        std::optional<QString> remote = parseRemoteIP(first);
        if (!remote) continue;
        // A socket held by several processes is listed once by the helper; should it come
        // twice, the first listing holds it, so it never counts twice in one reading.
        const std::optional<uint64_t> socket =
            fields.size() > 3 ? parseCount(fields[3]) : std::nullopt;
        if (socket && *socket != 0) {
            if (!reading.sockets.contains(*socket))
                reading.sockets.insert(*socket, {FlowKey{currentProcess, *remote}, {*in, *out}});
            continue;
        }
        ByteCounts& entry = reading.pairs[FlowKey{currentProcess, *remote}];
        entry.inBytes = saturatingAdd(entry.inBytes, *in);
        entry.outBytes = saturatingAdd(entry.outBytes, *out);
    }
    return reading;
}

void NetworkMonitor::processFlows(const FlowReading& reading, const QDateTime& at) {
    // The first reading after a start only sets the baseline, empty or not (a failed run is no
    // reading and never gets here). After it, a socket (or a pair, for lines that name no
    // socket) the baseline lacks is new since the last reading, and all it moved falls in this
    // interval: its whole counts count (a process that keeps its connection but finished a
    // download between two runs would otherwise record nothing, and so would the first
    // connection after a start with none open).
    //
    // A socket's growth goes to the process that holds it now: one that changes hands (its
    // first holder exits and leaves it to a child) keeps counting from where it was, and a
    // connection that closes takes nothing from a new one to the same address.
    const bool primed = flowsPrimed_;
    flowsPrimed_ = true;
    FlowCounters sums;
    const auto add = [&](const FlowKey& holder, const ByteCounts& now, const ByteCounts* before) {
        if (!before && !primed) return;
        const uint64_t received = before ? counterDelta(now.inBytes, before->inBytes) : now.inBytes;
        const uint64_t sent = before ? counterDelta(now.outBytes, before->outBytes) : now.outBytes;
        if (received == 0 && sent == 0) return;
        ByteCounts& sum = sums[FlowKey{applicationName(holder.processKey), holder.remoteIP}];
        sum.inBytes = saturatingAdd(sum.inBytes, received);
        sum.outBytes = saturatingAdd(sum.outBytes, sent);
        resolveHost(holder.remoteIP);
    };
    for (auto it = reading.pairs.cbegin(); it != reading.pairs.cend(); ++it) {
        const auto previous = previousFlowBytes_.pairs.constFind(it.key());
        add(it.key(), *it, previous != previousFlowBytes_.pairs.cend() ? &*previous : nullptr);
    }
    for (auto it = reading.sockets.cbegin(); it != reading.sockets.cend(); ++it) {
        const auto previous = previousFlowBytes_.sockets.constFind(it.key());
        add(it->holder, it->bytes,
            previous != previousFlowBytes_.sockets.cend() ? &previous->bytes : nullptr);
    }
    if (!sums.isEmpty()) {
        QList<FlowDelta> deltas;
        deltas.reserve(sums.size());
        for (auto it = sums.cbegin(); it != sums.cend(); ++it)
            deltas.append(makeFlowDelta(it.key(), *it));
        // A copy: the handler may replace itself.
        if (FlowDeltaHandler handler = onFlowDeltas_) handler(deltas, at);
    }
    // Sockets that are gone leave the baseline with the rest of the old reading.
    previousFlowBytes_ = reading;
}

// --- Remote-address naming ----------------------------------------------------------------

void NetworkMonitor::resolveHost(const QString& address) {
    if (address.isEmpty() || dnsCache_.contains(address) || dnsInFlight_.contains(address)) return;
    dnsInFlight_.insert(address);
    std::shared_ptr<HostNameResolver> resolver = platform_.resolver;
    OffMain::run(
        this, lookupPool(),
        [resolver, address]() -> std::optional<QString> {
            return resolver ? resolver->reverseLookup(address) : std::nullopt;
        },
        [this, address](std::optional<QString> name) {
            dnsCache_.insert(address, name.value_or(address));
            dnsInFlight_.remove(address);
        });
}

FlowDelta NetworkMonitor::makeFlowDelta(const FlowKey& key, ByteCounts bytes) const {
    return FlowDelta{key.processKey, key.remoteIP, dnsCache_.value(key.remoteIP, key.remoteIP),
                     bytes.inBytes, bytes.outBytes};
}
