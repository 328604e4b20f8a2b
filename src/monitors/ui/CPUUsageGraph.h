#pragma once
// The area-and-line chart of percentage samples (0 to 100) over the shared grid, in a tinted
// rounded frame. The CPU and memory live cards draw their graphs with it.
#include "monitors/CPUMonitor.h"
#include "monitors/ui/LiveGraphStyle.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QWidget>

class QPainter;

class CPUUsageGraph : public QWidget {
    Q_OBJECT
public:
    CPUUsageGraph(const QList<CPUHistoryPoint>& samples, const QColor& accent,
                  QWidget* parent = nullptr);
    void setSamples(const QList<CPUHistoryPoint>& samples);
    const QList<CPUHistoryPoint>& samples() const { return samples_; }

    // One plot point per sample, oldest at x = 0 and newest at x = w; a usage of 100 at y = 0
    // and of 0 at y = h. Fewer than two samples give no points.
    static QList<QPointF> points(const QList<CPUHistoryPoint>& samples, const QSizeF& size);

    // The grid behind every live graph (CPU, memory, disk, network): three horizontal lines at
    // 25, 50 and 75 % of the height, in the standard gray at opacity 0.2, 1 px wide; nothing
    // else. Call it first in a graph's paintEvent with the graph's drawing size:
    //     CPUUsageGraph::gridlineRenderer(painter, size());
    static void gridlineRenderer(QPainter& painter, const QSizeF& size);
    // The heights of those lines, in drawing order (fractions 0.75, 0.5, 0.25 of h).
    static QList<qreal> gridlineYs(qreal height);

    QSize sizeHint() const override { return {400, 160}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QList<CPUHistoryPoint> samples_;
    QColor accent_;
    LiveGraphStyle::GraphFrameCache frame_;
    QImage lineLayer_;
};
