#pragma once
#include <QObject>

class PeriodicLoop;

class CPUMonitor : public QObject {
    Q_OBJECT
public:
    explicit CPUMonitor(QObject* parent = nullptr);
    ~CPUMonitor() override;

    // The one-second sampling loop; absent while stopped.
    PeriodicLoop* monitoringTask() const { return monitoringTask_; }
    void startMonitoring();
    void stopMonitoring();

Q_SIGNALS:
    void monitoringTaskChanged();

private:
    void sample();
    PeriodicLoop* monitoringTask_ = nullptr;
};
