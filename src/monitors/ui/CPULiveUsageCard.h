#pragma once
// The CPU page's live card: the current load, the 60 s graph and the user and system shares.
// While on screen it holds the CPU service's page demand and runs the process list.
#include "ui/MonitorCard.h"

class CPUMonitoringService;
class CPUUsageGraph;
class BackdropSnapshot;
class UsageChip;

class CPULiveUsageCard : public MonitorCard {
    Q_OBJECT
public:
    CPULiveUsageCard(const QColor& accent, CPUMonitoringService* cpuService,
                     QWidget* parent = nullptr);
    ~CPULiveUsageCard() override;

    CPUUsageGraph* graph() const { return graph_; }
    UsageFigureRow* figure() const { return figure_; }
    UsageChip* userChip() const { return user_; }

protected:
    void appeared() override;
    void disappeared() override;

private:
    // The figures follow the monitor's value, the graph its history: one repaint each per sample.
    void showFigures();
    void showHistory();

    CPUMonitoringService* cpuService_;
    UsageFigureRow* figure_;
    CPUUsageGraph* graph_;
    UsageChip* user_;
    UsageChip* system_;
};

// A small capsule: a dot, a label and a "%.0f%%" value on a faint tint of its colour.
class UsageChip : public QWidget {
    Q_OBJECT
public:
    UsageChip(const QString& label, const QColor& color, QWidget* parent = nullptr);
    void setValue(double percent);
    QString valueText() const { return value_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString label_;
    QColor color_;
    QString value_;
    BackdropSnapshot* backdrop_;  // the tinted pill, its dot and label: all but the value
};
