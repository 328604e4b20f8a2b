#pragma once
// The live network graph: download as a filled line, upload as a second line, both on one
// scale, over the shared grid of the live graphs, with the peak in the top trailing corner.
#include "network/NetworkMonitor.h"
#include "ui/LiveGraphStyle.h"

#include <QColor>
#include <QList>
#include <QWidget>

class GrowthMotion;

class NetworkUsageGraph : public QWidget {
    Q_OBJECT
public:
    NetworkUsageGraph(const QList<NetworkHistoryPoint>& samples, const QColor& accent,
                      QWidget* parent = nullptr);
    void setSamples(const QList<NetworkHistoryPoint>& samples);
    const QList<NetworkHistoryPoint>& samples() const { return samples_; }

    // "Peak 2.0 KB/s"; empty while fewer than two samples are drawn.
    static QString peakLabel(const QList<NetworkHistoryPoint>& samples);

    QSize sizeHint() const override { return {400, 160}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QList<NetworkHistoryPoint> samples_;
    QList<NetworkHistoryPoint> previous_;  // what the graph drew before its count last changed
    QColor accent_;
    GrowthMotion* growth_;
    LiveGraphStyle::GraphFrameCache frame_;  // backdrop, grid and border: they change only with the size
};
