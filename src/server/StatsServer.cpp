#include "server/StatsServer.h"

#include "monitors/CPUMonitoringService.h"
#include "monitors/DiskMonitoringService.h"
#include "monitors/MemoryMonitoringService.h"
#include "network/NetworkMonitoringService.h"

StatsServer::StatsServer(std::uint16_t port, QObject* parent) : QObject(parent), port_(port) {}
StatsServer::~StatsServer() = default;

void StatsServer::setCpu(CPUMonitoringService* s) { cpu_ = s; Q_EMIT servicesChanged(); }
void StatsServer::setMemory(MemoryMonitoringService* s) { memory_ = s; Q_EMIT servicesChanged(); }
void StatsServer::setDisk(DiskMonitoringService* s) { disk_ = s; Q_EMIT servicesChanged(); }
void StatsServer::setNetwork(NetworkMonitoringService* s) { network_ = s; Q_EMIT servicesChanged(); }

void StatsServer::start() {}

void StatsServer::stop() {
    if (!isRunning_) return;
    isRunning_ = false;
    Q_EMIT isRunningChanged(false);
}
