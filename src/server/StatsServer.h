#pragma once
// The local HTTP server on the loopback interface: the live snapshot as JSON on "/stats" and
// "/", and JSON-RPC 2.0 on "/mcp" for agents calling the six read-only tools. Requests are
// answered on the listener's threads from the newest published copy of the monitors' figures
// and a fresh battery reading, so no request waits for the main thread.
#include "hardware/SystemInfo.h"
#include "server/HttpListener.h"
#include "server/HttpMessage.h"
#include "server/StatsSnapshot.h"

#include <nlohmann/json.hpp>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class CPUMonitoringService;
class MemoryMonitoringService;
class DiskMonitoringService;
class NetworkMonitoringService;
class HardwareSource;
class PowerSources;

class StatsServer : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
public:
    // What the server reads and how its connections are bounded. The description given is used
    // as it stands, else it is gathered from `hardware` at the first start; an absent source
    // reads as nothing known.
    struct Dependencies {
        const HardwareSource* hardware = nullptr;
        const PowerSources* power = nullptr;
        HttpListener::Options listener;
        const SystemInfo* system = nullptr;
    };

    explicit StatsServer(std::uint16_t port, QObject* parent = nullptr);
    StatsServer(std::uint16_t port, Dependencies dependencies, QObject* parent = nullptr);
    ~StatsServer() override;

    std::uint16_t port() const { return port_; }
    bool isRunning() const { return isRunning_; }
    const std::optional<QString>& lastError() const { return lastError_; }
    const std::optional<SystemInfo>& cachedSystem() const { return cachedSystem_; }
    bool hasListener() const { return hasListener_; }

    // Weak references.
    CPUMonitoringService* cpu() const;
    MemoryMonitoringService* memory() const;
    DiskMonitoringService* disk() const;
    NetworkMonitoringService* network() const;
    void setCpu(CPUMonitoringService* s);
    void setMemory(MemoryMonitoringService* s);
    void setDisk(DiskMonitoringService* s);
    void setNetwork(NetworkMonitoringService* s);

    // Main thread. Failures land in lastError, never with the caller.
    void start();
    void stop();

    // The answer to one parsed request, as the listener's threads give it: from the newest
    // published figures and a fresh battery reading. Safe from any thread.
    Http::Response answer(const Http::Request& request) const;
    // The same answer from a given snapshot, for figures no monitor would give.
    Http::Response answer(const Http::Request& request, const StatsSnapshot& snapshot) const;
    static nlohmann::json rpcError(const nlohmann::json& id, int code, const std::string& message);
    static nlohmann::json toolDescriptor(const char* name, const char* description);
    static nlohmann::json toolList();

    // What a request is answered from now: the published figures (the monitor sections and
    // the system section, copied at the first start and after each change while listening;
    // zeros before), a fresh battery reading and the time.
    StatsSnapshot snapshot() const;
    static std::string encodeSnapshot(const StatsSnapshot& snapshot);

    // A request from a web page (an Origin that is not loopback) or for another host name.
    static bool isAllowedOrigin(const QString& origin);
    static bool isAllowedHost(const QString& host);

Q_SIGNALS:
    void isRunningChanged(bool);
    void lastErrorChanged();

private:
    void setRunning(bool running);
    void setLastError(const std::optional<QString>& error);
    void handleListenerState(std::uint64_t generation, HttpListener::State state,
                             const QString& error);
    void fillMonitorSections(StatsSnapshot& snapshot) const;
    void watchMonitors();
    void publish();
    struct Core;
    class Moment;
    SystemInfo describeSystem() const;

    std::uint16_t port_;
    bool isRunning_ = false;
    std::optional<QString> lastError_;
    bool hasListener_ = false;
    std::uint64_t generation_ = 0;  // which listener's reports count
    QPointer<CPUMonitoringService> cpu_;
    QPointer<MemoryMonitoringService> memory_;
    QPointer<DiskMonitoringService> disk_;
    QPointer<NetworkMonitoringService> network_;
    std::optional<SystemInfo> cachedSystem_;
    Dependencies dependencies_;
    // Shared with the listener's threads, which may still be answering while it goes.
    std::shared_ptr<Core> core_;
    std::unique_ptr<HttpListener> listener_;  // its threads live from the first start on
    std::vector<QMetaObject::Connection> watching_;
    QTimer publishSoon_;  // gathers the many change signals of one tick into one copy
};
