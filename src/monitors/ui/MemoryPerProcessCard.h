#pragma once
// The RAM page's "Memory by Process" table over the memory monitor's per-executable list.
#include "monitors/ProcessSorting.h"
#include "monitors/ui/ProcessTableCard.h"

class MemoryMonitoringService;

class MemoryPerProcessCard : public ProcessTableCard {
    Q_OBJECT
public:
    MemoryPerProcessCard(const QColor& accent, MemoryMonitoringService* memoryService,
                         MemorySortField sortField, bool descending, double memoryWidth,
                         double percentWidth, QWidget* parent = nullptr);

    MemorySortField sortField() const {
        return allMemorySortFields[static_cast<size_t>(sortFieldIndex())];
    }
    QList<ProcessMemoryUsage> sortedProcesses() const;

protected:
    void reload() override;

private:
    MemoryMonitoringService* memoryService_;
    int memoryWidth_;
    int percentWidth_;
};

// One row: dot, executable name and "×N" for several processes, memory, share.
class MemoryProcessRow : public QWidget {
    Q_OBJECT
public:
    MemoryProcessRow(const ProcessMemoryUsage& process, const QColor& accent, int memoryWidth,
                     int percentWidth, QWidget* parent = nullptr);
    void setProcess(const ProcessMemoryUsage& process);
    const ProcessMemoryUsage& process() const { return process_; }
    QString countText() const;  // empty for a single process
    QString memoryText() const;
    QString shareText() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ProcessMemoryUsage process_;
    QColor accent_;
    int memoryWidth_;
    int percentWidth_;
};
