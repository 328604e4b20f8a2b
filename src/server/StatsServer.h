#pragma once
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <optional>

class CPUMonitoringService;
class MemoryMonitoringService;
class DiskMonitoringService;
class NetworkMonitoringService;

class StatsServer : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
public:
    explicit StatsServer(std::uint16_t port, QObject* parent = nullptr);
    ~StatsServer() override;

    std::uint16_t port() const { return port_; }
    bool isRunning() const { return isRunning_; }
    const std::optional<QString>& lastError() const { return lastError_; }

    // Weak references; each assignment is announced.
    CPUMonitoringService* cpu() const { return cpu_; }
    MemoryMonitoringService* memory() const { return memory_; }
    DiskMonitoringService* disk() const { return disk_; }
    NetworkMonitoringService* network() const { return network_; }
    void setCpu(CPUMonitoringService* s);
    void setMemory(MemoryMonitoringService* s);
    void setDisk(DiskMonitoringService* s);
    void setNetwork(NetworkMonitoringService* s);

    void start();
    void stop();

Q_SIGNALS:
    void isRunningChanged(bool);
    void lastErrorChanged();
    void servicesChanged();

private:
    std::uint16_t port_;
    bool isRunning_ = false;
    std::optional<QString> lastError_;
    QPointer<CPUMonitoringService> cpu_;
    QPointer<MemoryMonitoringService> memory_;
    QPointer<DiskMonitoringService> disk_;
    QPointer<NetworkMonitoringService> network_;
};
