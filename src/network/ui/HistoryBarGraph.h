#pragma once
// The recorded series as stacked bars, download at the bottom and upload on top, one per bucket,
// with the largest bucket total labelled.
#include "network/UsageDatabase.h"

#include <QColor>
#include <QWidget>

class HistoryBarGraph : public QWidget {
    Q_OBJECT
public:
    HistoryBarGraph(const QList<UsageBucket>& buckets, const QColor& accent,
                    QWidget* parent = nullptr);
    void setBuckets(const QList<UsageBucket>& buckets);
    // "Peak 1.5 KB"; empty while the peak is 0.
    static QString peakLabel(const QList<UsageBucket>& buckets);
    QSize sizeHint() const override { return {400, 140}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QList<UsageBucket> buckets_;
    QColor accent_;
};
