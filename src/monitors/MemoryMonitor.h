#pragma once
#include <QObject>

class PeriodicLoop;

class MemoryMonitor : public QObject {
    Q_OBJECT
public:
    explicit MemoryMonitor(QObject* parent = nullptr);
    ~MemoryMonitor() override;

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
