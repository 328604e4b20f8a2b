#pragma once
#include <QObject>

class PeriodicLoop;

class NetworkMonitor : public QObject {
    Q_OBJECT
public:
    explicit NetworkMonitor(QObject* parent = nullptr);

    PeriodicLoop* monitoringTask() const { return monitoringTask_; }
    void startMonitoring();
    void stopMonitoring();

Q_SIGNALS:
    void monitoringTaskChanged();

private:
    void sample();
    PeriodicLoop* monitoringTask_ = nullptr;
};
