#pragma once
// The RAM page's live card: usage figure, 60 s graph, usage bar and five GB tiles. While on
// screen it holds the memory service's page demand.
#include "monitors/MemoryMonitor.h"
#include "monitors/ui/CPUUsageGraph.h"
#include "ui/MonitorCard.h"

class MemoryMonitoringService;
class MemoryTile;
class StorageBar;

// The CPU usage graph drawn from memory samples.
class MemoryUsageGraph : public CPUUsageGraph {
    Q_OBJECT
public:
    MemoryUsageGraph(const QList<MemoryHistoryPoint>& samples, const QColor& accent,
                     QWidget* parent = nullptr);
    void setMemorySamples(const QList<MemoryHistoryPoint>& samples);
    // Same ids and usages, same order.
    static QList<CPUHistoryPoint> cpuSamples(const QList<MemoryHistoryPoint>& samples);
};

class MemoryLiveUsageCard : public MonitorCard {
    Q_OBJECT
public:
    MemoryLiveUsageCard(const QColor& accent, MemoryMonitoringService* memoryService,
                        QWidget* parent = nullptr);
    UsageFigureRow* figure() const { return figure_; }
    MemoryUsageGraph* graph() const { return graph_; }
    StorageBar* bar() const { return bar_; }
    // Used, Free, Active, Wired, Compressed.
    const QList<MemoryTile*>& tiles() const { return tiles_; }

private:
    // The figures follow the monitor's value, the graph its history: one repaint each per sample.
    void showFigures();
    void showHistory();

    MemoryMonitoringService* memoryService_;
    UsageFigureRow* figure_;
    MemoryUsageGraph* graph_;
    StorageBar* bar_;
    QList<MemoryTile*> tiles_;
};

// A title above a "%.1f GB" value on a faint rounded tint.
class MemoryTile : public QWidget {
    Q_OBJECT
public:
    MemoryTile(const QString& title, const QColor& tint, QWidget* parent = nullptr);
    void setGB(double gb);
    QString title() const { return title_; }
    QString valueText() const { return value_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString title_;
    QColor tint_;
    QString value_;
};
