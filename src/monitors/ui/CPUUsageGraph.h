#pragma once
// The area-and-line chart of percentage samples (0 to 100) over the shared grid
// (LiveGraphStyle::gridlineRenderer), in a tinted rounded frame. The CPU and memory live cards draw their graphs with it.
// While its number of samples grows, the drawn points slide to their new places along the
// kit's spring.
#include "monitors/CPUMonitor.h"
#include "ui/LiveGraphStyle.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QWidget>

class BackdropSnapshot;
class GrowthMotion;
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

    QSize sizeHint() const override { return {400, 160}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<CPUHistoryPoint> samples_;
    QList<CPUHistoryPoint> previous_;  // what the graph drew before its count last changed
    QColor accent_;
    GrowthMotion* growth_;
    LiveGraphStyle::GraphFrameCache frame_;
    QImage lineLayer_;
    BackdropSnapshot* backdrop_;
};
