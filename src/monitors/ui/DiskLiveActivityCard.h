#pragma once
// The Storage page's live disk card: read and write rate tiles over a 60 s graph of both
// rates on one scale. While on screen it holds the disk service's page demand.
#include "monitors/DiskMonitor.h"
#include "ui/LiveGraphStyle.h"
#include "ui/MonitorCard.h"

#include <QPointF>
#include <QSizeF>

class DiskMonitoringService;
class CountingValue;
class DiskRateTile;
class GrowthMotion;

// A rate in bytes per second: "B/s" to "GB/s", one decimal below 100 (none in B/s);
// zero, negative and not-a-number rates read "0 B/s".
QString formatRate(double bytesPerSecond);

class DiskIOGraph : public QWidget {
    Q_OBJECT
public:
    DiskIOGraph(const QList<DiskIOHistoryPoint>& samples, const QColor& readColor,
                const QColor& writeColor, QWidget* parent = nullptr);
    void setSamples(const QList<DiskIOHistoryPoint>& samples);

    // The shared scale: the largest read or write rate, at least 1.
    static double scale(const QList<DiskIOHistoryPoint>& samples);
    // The plot points of one series on that scale; fewer than two samples give none.
    static QList<QPointF> points(const QList<DiskIOHistoryPoint>& samples, bool write, double scale,
                                 const QSizeF& size);
    // "peak " and the scale's rate, or empty while the graph waits for data.
    static QString peakLabel(const QList<DiskIOHistoryPoint>& samples);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QList<DiskIOHistoryPoint> samples_;
    QList<DiskIOHistoryPoint> previous_;  // what the graph drew before its count last changed
    QColor readColor_;
    QColor writeColor_;
    LiveGraphStyle::GraphFrameCache frame_;
    GrowthMotion* growth_;
};

class DiskLiveActivityCard : public MonitorCard {
    Q_OBJECT
public:
    DiskLiveActivityCard(const QColor& accent, DiskMonitoringService* diskService,
                         QWidget* parent = nullptr);
    DiskRateTile* readTile() const { return read_; }
    DiskRateTile* writeTile() const { return write_; }
    DiskIOGraph* graph() const { return graph_; }

private:
    // The figures follow the monitor's value, the graph its history: one repaint each per sample.
    void showFigures();
    void showHistory();

    DiskMonitoringService* diskService_;
    DiskRateTile* read_;
    DiskRateTile* write_;
    DiskIOGraph* graph_;
};

// An icon tile, a label and the rate, on a faint tint of the tile's colour.
class DiskRateTile : public QWidget {
    Q_OBJECT
public:
    DiskRateTile(const QString& label, const QString& symbol, const QColor& color,
                 QWidget* parent = nullptr);
    // Counts to the new rate from the one shown.
    void setRate(double bytesPerSecond);
    QString valueText() const { return value_; }
    const QColor& color() const { return color_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void show(double bytesPerSecond);

    QString label_;
    QString symbol_;
    QColor color_;
    QString value_;
    CountingValue* count_;
};
