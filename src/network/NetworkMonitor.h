#pragma once
// Machine-wide network throughput once a second, and per-application traffic per remote
// address from the flow counter tool, with remote addresses named by reverse lookup.
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class FlowCounterTool;
class HostNameResolver;
class InterfaceCounterReader;
class PeriodicLoop;
struct InterfaceCounter;

struct NetworkHistoryPoint {
    qint64 id = 0;
    double download = 0;  // bytes of one tick
    double upload = 0;
};

struct FlowDelta {
    QString app;
    QString ip;
    QString host;  // the cached host name, or ip itself
    uint64_t inBytes = 0;
    uint64_t outBytes = 0;
    friend bool operator==(const FlowDelta&, const FlowDelta&) = default;
};

struct ByteCounts {
    uint64_t inBytes = 0;
    uint64_t outBytes = 0;
    friend bool operator==(const ByteCounts&, const ByteCounts&) = default;
};

// Machine-wide throughput: the last tick's bytes and the totals since launch; published as one value.
struct NetworkThroughput {
    double downloadRate = 0;  // bytes in the last tick
    double uploadRate = 0;
    uint64_t sessionDownload = 0;
    uint64_t sessionUpload = 0;
    bool operator==(const NetworkThroughput&) const = default;
};

// The platform pieces the monitor reads; the service hands them over.
struct NetworkPlatform {
    std::shared_ptr<InterfaceCounterReader> interfaces;
    std::shared_ptr<FlowCounterTool> flowTool;
    std::shared_ptr<HostNameResolver> resolver;
};

class NetworkMonitor : public QObject {
    Q_OBJECT
    Q_PROPERTY(NetworkThroughput throughput READ throughput NOTIFY throughputChanged)
    Q_PROPERTY(double perAppInterval READ perAppInterval WRITE setPerAppInterval NOTIFY
                   perAppIntervalChanged)
public:
    struct FlowKey {
        QString processKey;  // "name.pid" in tool counters, the application name in sums
        QString remoteIP;
        friend bool operator==(const FlowKey&, const FlowKey&) = default;
    };
    using FlowCounters = QHash<FlowKey, ByteCounts>;
    // One socket of a reading: the process that holds it ("name.pid"), its remote address and
    // its counts so far.
    struct SocketCount {
        FlowKey holder;
        ByteCounts bytes;
        friend bool operator==(const SocketCount&, const SocketCount&) = default;
    };
    // One reading of the tool. Connection lines that name their socket are kept per socket, so
    // a socket counts by its own growth whichever process holds it; lines without one are
    // summed per process and address.
    struct FlowReading {
        FlowCounters pairs;
        QHash<quint64, SocketCount> sockets;  // by the socket's identity
        friend bool operator==(const FlowReading&, const FlowReading&) = default;
    };
    using FlowDeltaHandler = std::function<void(const QList<FlowDelta>&, const QDateTime&)>;

    static constexpr int historyLimit = 60;

    explicit NetworkMonitor(NetworkPlatform platform, QObject* parent = nullptr);
    ~NetworkMonitor() override;

    // Throughput (read by the live card, the menu bar and the stats server).
    const NetworkThroughput& throughput() const { return throughput_; }
    const QList<NetworkHistoryPoint>& history() const { return history_; }

    PeriodicLoop* throughputTask() const { return throughputTask_; }
    void startThroughput();
    void stopThroughput();
    void sampleThroughput();
    // Received and sent bytes over the counted interfaces; absent when the list cannot be read.
    std::optional<ByteCounts> readInterfaceBytes() const;
    // Sums every interface but those named "lo...", each counter modulo 2^32, saturating.
    static ByteCounts sumInterfaceBytes(const QList<InterfaceCounter>& interfaces);

    // Per-application flows.
    double perAppInterval() const { return perAppInterval_; }
    void setPerAppInterval(double seconds);
    QObject* perAppTask() const;
    void startPerApp();
    void stopPerApp();
    void setOnFlowDeltas(FlowDeltaHandler handler) { onFlowDeltas_ = std::move(handler); }

    // The line the tool ends a whole reading with; output without it was cut short.
    static constexpr const char* completionLine = ",complete,";
    // Runs the tool once and parses its output (blocking; any thread). Absent when the run
    // failed: it gives no reading, empty or not.
    std::optional<FlowReading> readNettopFlows() const;
    static std::optional<FlowReading> readFlows(FlowCounterTool* tool);
    // Absent unless the output ends with the completion line. A connection line may carry the
    // socket's identity as its fourth field; a socket listed twice counts for the first process
    // that lists it.
    static std::optional<FlowReading> parseNettopOutput(const QByteArray& output);
    static std::optional<QString> parseRemoteIP(QStringView firstField);
    // One reading of the tool, empty or not.
    void processFlows(const FlowReading& reading, const QDateTime& at);

    // Remote-address naming.
    const QHash<QString, QString>& dnsCache() const { return dnsCache_; }
    const QSet<QString>& dnsInFlight() const { return dnsInFlight_; }
    void resolveHost(const QString& address);
    FlowDelta makeFlowDelta(const FlowKey& key, ByteCounts bytes) const;

Q_SIGNALS:
    void throughputChanged();
    void historyChanged();
    void perAppIntervalChanged(double);
    void throughputTaskChanged();
    void perAppTaskChanged();

private:
    class FlowSampleTask;
    NetworkPlatform platform_;
    NetworkThroughput throughput_;
    QList<NetworkHistoryPoint> history_;
    FlowDeltaHandler onFlowDeltas_;
    double perAppInterval_ = 2.0;
    PeriodicLoop* throughputTask_ = nullptr;
    FlowSampleTask* perAppTask_ = nullptr;
    std::optional<ByteCounts> previousInterfaceBytes_;
    FlowReading previousFlowBytes_;  // the baseline
    bool flowsPrimed_ = false;  // a reading since the sampler started is the baseline
    QHash<QString, QString> dnsCache_;
    QSet<QString> dnsInFlight_;
};

inline size_t qHash(const NetworkMonitor::FlowKey& key, size_t seed = 0) {
    return qHashMulti(seed, key.processKey, key.remoteIP);
}
