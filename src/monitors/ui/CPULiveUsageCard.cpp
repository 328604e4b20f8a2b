/*
 * Builds the live CPU card from the monitor's current load and history, and paints the chips for
 * the user and system shares. Two monitor signals drive it: a load change refreshes the figure and
 * both chips, and a history change hands the graph the whole list. Coming on screen starts the
 * monitor's process sampling, and leaving stops it. A chip keeps its value as finished text and
 * repaints when that text changes.
 */
#include "monitors/ui/CPULiveUsageCard.h"

#include "ui/BackdropSnapshot.h"

#include "core/Formatters.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "monitors/CPUMonitoringService.h"
#include "monitors/ui/CPUUsageGraph.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

CPULiveUsageCard::CPULiveUsageCard(const QColor& accent, CPUMonitoringService* cpuService,
                                   QWidget* parent)
    : MonitorCard(QStringLiteral("Live CPU Usage"), QStringLiteral("chart.line.uptrend.xyaxis"),
                  accent, 16, cpuService, parent),
      cpuService_(cpuService) {
    CPUMonitor* m = cpuService_->monitor();
    figure_ = new UsageFigureRow(this);
    stack()->addWidget(figure_);
    graph_ = new CPUUsageGraph(m->history(), accent, this);
    graph_->setFixedHeight(160);
    stack()->addWidget(graph_);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(16);
    user_ = new UsageChip(QStringLiteral("User"), accent, this);
    system_ = new UsageChip(QStringLiteral("System"), Palette::withOpacity(accent, 0.7), this);
    chips->addWidget(user_, 1);
    chips->addWidget(system_, 1);
    stack()->addLayout(chips);

    connect(m, &CPUMonitor::historyChanged, this, &CPULiveUsageCard::showHistory);
    connect(m, &CPUMonitor::loadChanged, this, &CPULiveUsageCard::showFigures);
    // The signals report later changes only, so the card fills itself once from what the monitor
    // already holds.
    showFigures();
    showHistory();
}

// Has to happen in this destructor: once the base class's destructor runs, a virtual call no
// longer reaches this class's disappeared().
CPULiveUsageCard::~CPULiveUsageCard() { leaveScreen(); }

void CPULiveUsageCard::showFigures() {
    const CPULoad& load = cpuService_->monitor()->load();
    figure_->setValue(load.currentUsage);
    user_->setValue(load.userUsage);
    system_->setValue(load.systemUsage);
}

void CPULiveUsageCard::showHistory() { graph_->setSamples(cpuService_->monitor()->history()); }

void CPULiveUsageCard::appeared() { cpuService_->monitor()->startProcessMonitoring(); }

void CPULiveUsageCard::disappeared() { cpuService_->monitor()->stopProcessMonitoring(); }

UsageChip::UsageChip(const QString& label, const QColor& color, QWidget* parent)
    : QWidget(parent),
      label_(label),
      color_(color),
      value_(formatC("%.0f%%", 0.0)),
      backdrop_(new BackdropSnapshot(this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void UsageChip::setValue(double percent) {
    const QString text = formatC("%.0f%%", percent);
    // Compares the rounded text, not the number: 12.1 and 12.4 both give "12%", so the second
    // costs no repaint.
    if (text == value_) return;
    value_ = text;
    update();
}

QSize UsageChip::sizeHint() const {
    const QFontMetrics fm(Fonts::caption());
    // Of the 80 extra pixels, 24 are the side margins and 16 the dot with its gap, which leaves 40
    // for the value.
    return {fm.horizontalAdvance(label_) + 80, fm.height() + 16};
}

void UsageChip::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const QRectF r(rect());
    const QRectF inner = r.adjusted(12, 8, -12, -8);
    // The value stays out of this callback, which holds what a new sample leaves unchanged; a
    // percentage drawn in here could go stale.
    backdrop_->paint(p, *event, [&](QPainter& q) {
        q.setRenderHint(QPainter::Antialiasing);
        QPainterPath bg;
        bg.addRoundedRect(r, 8, 8);
        q.fillPath(bg, Palette::withOpacity(color_, 0.08));
        q.setPen(Qt::NoPen);
        q.setBrush(color_);
        q.drawEllipse(QRectF(inner.left(), inner.center().y() - 4, 8, 8));
        q.setFont(Fonts::caption());
        q.setPen(Palette::textSecondary());
        q.drawText(inner.adjusted(16, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, label_);
    });
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(Fonts::monospaced(10, QFont::DemiBold));
    p.setPen(Palette::textPrimary());
    p.drawText(inner, Qt::AlignRight | Qt::AlignVCenter, value_);
}
