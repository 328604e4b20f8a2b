/*
 * Shows one memory monitor's readings as a large figure, a graph, a bar and a set of GB tiles. The
 * monitor's statisticsChanged signal leads to showFigures() and its historyChanged signal to
 * showHistory(), and both read the current data back from the monitor. The graph reuses the CPU
 * graph by converting memory samples to CPU samples first. Tiles are filled by position, so their
 * order is shared between the constructor and showFigures().
 */
#include "monitors/ui/MemoryLiveUsageCard.h"

#include "core/Formatters.h"
#include "ui/Components.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "monitors/MemoryMonitoringService.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

// The conversion is static, so it can run here, before the base class and this object exist.
MemoryUsageGraph::MemoryUsageGraph(const QList<MemoryHistoryPoint>& samples, const QColor& accent,
                                   QWidget* parent)
    : CPUUsageGraph(cpuSamples(samples), accent, parent) {}

void MemoryUsageGraph::setMemorySamples(const QList<MemoryHistoryPoint>& samples) {
    setSamples(cpuSamples(samples));
}

QList<CPUHistoryPoint> MemoryUsageGraph::cpuSamples(const QList<MemoryHistoryPoint>& samples) {
    QList<CPUHistoryPoint> out;
    out.reserve(samples.size());
    for (const MemoryHistoryPoint& p : samples) out.append(CPUHistoryPoint{p.id, p.usage});
    return out;
}

MemoryLiveUsageCard::MemoryLiveUsageCard(const QColor& accent,
                                         MemoryMonitoringService* memoryService, QWidget* parent)
    : MonitorCard(QStringLiteral("Live Memory Usage"), QStringLiteral("chart.line.uptrend.xyaxis"),
                  accent, 16, memoryService, parent),
      memoryService_(memoryService) {
    MemoryMonitor* m = memoryService_->monitor();
    figure_ = new UsageFigureRow(this);
    stack()->addWidget(figure_);
    graph_ = new MemoryUsageGraph(m->history(), accent, this);
    graph_->setFixedHeight(160);
    stack()->addWidget(graph_);
    bar_ = new StorageBar(0, accent, this);
    stack()->addWidget(bar_);

    // The order must match the gb array in showFigures(). The row number picks one of the two
    // layouts below.
    const struct {
        const char* title;
        double opacity;
        int row;
    } tiles[] = {{"Used", 1, 0},
                 {"Free", 0.7, 0},
                 {"Active", 0.85, 1},
                 {"Wired", 0.65, 1},
                 {"Compressed", 0.5, 1}};
    QHBoxLayout* rows[2] = {new QHBoxLayout, new QHBoxLayout};
    for (const auto& t : tiles) {
        auto* tile = new MemoryTile(QString::fromUtf8(t.title),
                                    Palette::withOpacity(accent, t.opacity), this);
        // Equal stretch divides each row evenly: two halves in the first, three thirds in the
        // second.
        rows[t.row]->addWidget(tile, 1);
        tiles_.append(tile);
    }
    for (QHBoxLayout* r : rows) {
        r->setSpacing(16);
        stack()->addLayout(r);
    }
    connect(m, &MemoryMonitor::historyChanged, this, &MemoryLiveUsageCard::showHistory);
    connect(m, &MemoryMonitor::statisticsChanged, this, &MemoryLiveUsageCard::showFigures);
    // Fills the widgets at once, so the card does not wait for the monitor's next signal.
    showFigures();
    showHistory();
}

void MemoryLiveUsageCard::showFigures() {
    const VMStatistics& s = memoryService_->monitor()->statistics();
    figure_->setValue(s.usagePercent);
    // The monitor reports percent and the bar takes a fraction: 37 becomes 0.37.
    bar_->setUsedFraction(s.usagePercent / 100);
    const double gb[] = {s.usedGB, s.freeGB, s.activeGB, s.wiredGB, s.compressedGB};
    // The loop runs over the tiles, so gb needs at least as many values as there are tiles; a
    // sixth tile needs a sixth value.
    for (qsizetype i = 0; i < tiles_.size(); ++i) tiles_[i]->setGB(gb[i]);
}

void MemoryLiveUsageCard::showHistory() {
    graph_->setMemorySamples(memoryService_->monitor()->history());
}

MemoryTile::MemoryTile(const QString& title, const QColor& tint, QWidget* parent)
    : QWidget(parent), title_(title), tint_(tint), value_(formatC("%.1f GB", 0.0)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(sizeHint().height());
}

void MemoryTile::setGB(double gb) {
    const QString text = formatC("%.1f GB", gb);
    // Compares the rounded text, not the number: 7.62 and 7.64 both read "7.6 GB", so no repaint
    // follows.
    if (text == value_) return;
    value_ = text;
    update();
}

QSize MemoryTile::sizeHint() const {
    const int line = QFontMetrics(Fonts::caption()).height();
    // Padding, title line, gap, value line, padding: a 13 px line gives 46. paintEvent() uses the
    // same 8 and 4, so change them together.
    return {100, 8 + line + 4 + line + 8};
}

void MemoryTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath bg;
    bg.addRoundedRect(QRectF(rect()), 8, 8);
    p.fillPath(bg, Palette::withOpacity(tint_, 0.08));
    const int line = QFontMetrics(Fonts::caption()).height();
    const QRect inner = rect().adjusted(12, 8, -12, -8);
    p.setFont(Fonts::caption());
    p.setPen(Palette::textSecondary());
    p.drawText(QRect(inner.left(), inner.top(), inner.width(), line),
               Qt::AlignLeft | Qt::AlignVCenter, title_);
    p.setFont(Fonts::monospaced(10, QFont::DemiBold));
    p.setPen(Palette::textPrimary());
    p.drawText(QRect(inner.left(), inner.top() + line + 4, inner.width(), line),
               Qt::AlignLeft | Qt::AlignVCenter, value_);
}
