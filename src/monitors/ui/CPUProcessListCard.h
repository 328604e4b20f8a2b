#pragma once
// The CPU page's "Processes" table over the CPU monitor's per-process list.
#include "monitors/ProcessSorting.h"
#include "monitors/ui/ProcessTableCard.h"

class BackdropSnapshot;
class CPUMonitoringService;

class CPUProcessListCard : public ProcessTableCard {
    Q_OBJECT
public:
    CPUProcessListCard(const QColor& accent, CPUMonitoringService* cpuService,
                       ProcessSortField sortField, bool descending, double cpuWidth,
                       double memoryWidth, int rowLimit, QWidget* parent = nullptr);

    ProcessSortField sortField() const {
        return allProcessSortFields[static_cast<size_t>(sortFieldIndex())];
    }
    // The rows to show, in display order.
    QList<ProcessCPUUsage> sortedProcesses() const;

protected:
    void reload() override;

private:
    CPUMonitoringService* cpuService_;
    int cpuWidth_;
    int memoryWidth_;
    int rowLimit_;
};

// One row: a dot (the accent from 0.1 % on), the name and pid, the CPU share and the memory.
class CPUProcessRow : public QWidget {
    Q_OBJECT
public:
    CPUProcessRow(const ProcessCPUUsage& process, const QColor& accent, int cpuWidth,
                  int memoryWidth, QWidget* parent = nullptr);
    void setProcess(const ProcessCPUUsage& process);
    const ProcessCPUUsage& process() const { return process_; }
    QString cpuText() const;
    QString memoryText() const;
    QColor cpuTextColor() const;
    QColor dotColor() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ProcessCPUUsage process_;
    QColor accent_;
    int cpuWidth_;
    int memoryWidth_;
    BackdropSnapshot* backdrop_;
};
