/*
 * Shows disk read and write rates as two counting tiles above a graph with a line for each rate.
 * The monitor's signals feed them separately: new figures set the tiles' targets, and a new
 * history goes to the graph. The graph puts both series on one scale, taken from the largest rate
 * in the list, so their heights can be compared. When the sample count changes, it slides from the
 * old points, laid out on the old scale, to the new ones. Tiles and peak label share formatRate()
 * for their text.
 */
#include "monitors/ui/DiskLiveActivityCard.h"

#include "core/Formatters.h"
#include "ui/Fonts.h"
#include "ui/Motion.h"
#include "ui/Palette.h"
#include "ui/Symbols.h"
#include "monitors/DiskMonitoringService.h"
#include "monitors/ui/CPUUsageGraph.h"
#include "ui/LiveGraphStyle.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

QString formatRate(double bytesPerSecond) {
    double value = bytesPerSecond > 0 ? bytesPerSecond : 0;  // also not-a-number
    static const char* const units[] = {"B/s", "KB/s", "MB/s", "GB/s"};
    int index = 0;
    // One division turns 1536 into "1.5 KB/s". The index stops at the last unit, so larger rates
    // stay in GB/s with more digits, and an infinite rate still ends the loop.
    while (value >= 1024 && index < 3) {
        value /= 1024;
        ++index;
    }
    // Whole bytes need no decimal, and from 100 on it is dropped: 153600 reads "150 KB/s".
    if (index == 0 || value >= 100) return formatC("%.0f %s", value, units[index]);
    return formatC("%.1f %s", value, units[index]);
}

DiskIOGraph::DiskIOGraph(const QList<DiskIOHistoryPoint>& samples, const QColor& readColor,
                         const QColor& writeColor, QWidget* parent)
    : QWidget(parent),
      samples_(samples),
      readColor_(readColor),
      writeColor_(writeColor),
      growth_(new GrowthMotion(this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void DiskIOGraph::setSamples(const QList<DiskIOHistoryPoint>& samples) {
    // previous_ has to be taken before samples_ is replaced, as it is where the slide starts. An
    // equal count starts no motion.
    if (samples.size() != samples_.size()) {
        previous_ = samples_;
        growth_->countChanged(samples_.size(), samples.size());
    }
    samples_ = samples;
    update();
}

double DiskIOGraph::scale(const QList<DiskIOHistoryPoint>& samples) {
    double peak = 0;
    for (const DiskIOHistoryPoint& s : samples)
        peak = std::max({peak, s.readBytesPerSec, s.writeBytesPerSec});
    // The floor of 1 gives points() a divisor other than zero: with an idle disk the scale is 1
    // and both lines lie flat at the bottom.
    return std::max(peak, 1.0);
}

QList<QPointF> DiskIOGraph::points(const QList<DiskIOHistoryPoint>& samples, bool write,
                                   double scale, const QSizeF& size) {
    QList<QPointF> out;
    const qsizetype n = samples.size();
    if (n < 2) return out;
    out.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const double v = write ? samples[i].writeBytesPerSec : samples[i].readBytesPerSec;
        // On a scale of 4000 and a height of 120, a rate of 1000 lies at 120 * (1 - 0.25) = 90
        // from the top. The scale must be above zero, which scale() ensures.
        out.append(QPointF(size.width() * static_cast<double>(i) / static_cast<double>(n - 1),
                           size.height() * (1 - v / scale)));
    }
    return out;
}

QString DiskIOGraph::peakLabel(const QList<DiskIOHistoryPoint>& samples) {
    // The same limit of two samples as in points() and paintEvent(), so a peak is named only when
    // lines are drawn.
    if (samples.size() < 2) return {};
    return QStringLiteral("peak ") + formatRate(scale(samples));
}

void DiskIOGraph::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(QPointF(0, 0), QSizeF(size()));
    const qreal dpr = devicePixelRatioF();
    frame_.paintBackdropAndGrid(p, size(), dpr, readColor_);
    if (samples_.size() < 2) {
        LiveGraphStyle::paintCollectingData(p, bounds);
    } else {
        const double s = scale(samples_);
        // The lines take the height below the peak label.
        const qreal band = LiveGraphStyle::peakLabelBand();
        // In a widget lower than the label band the height would turn negative and flip the lines
        // upside down; the floor of 1 prevents that.
        const QSizeF plot(bounds.width(), std::max<qreal>(bounds.height() - band, 1));
        QList<QPointF> reads = points(samples_, false, s, plot);
        QList<QPointF> writes = points(samples_, true, s, plot);
        if (growth_->isRunning()) {
            // The old points use the old list's own peak, so the slide starts where they stood. If
            // the peak rises from 1000 to 4000, a sample of 1000 moves from the top of the plot to
            // three quarters of the way down instead of jumping there.
            const double before = scale(previous_);
            reads = growth_->current(points(previous_, false, before, plot), reads);
            writes = growth_->current(points(previous_, true, before, plot), writes);
        }
        // Moves the lines below the label. It comes after the blending, which works on points that
        // all start at the plot's top; shifting one end alone would make the motion drift.
        for (QPointF& pt : reads) pt.ry() += band;
        for (QPointF& pt : writes) pt.ry() += band;
        // Takes the first point unasked, so the list must not be empty; the test for two samples
        // above sees to that.
        auto polyline = [](const QList<QPointF>& pts) {
            QPainterPath path;
            path.moveTo(pts.first());
            for (qsizetype i = 1; i < pts.size(); ++i) path.lineTo(pts[i]);
            return path;
        };
        const double h = bounds.height();
        // Only the read series gets a filled area. It is closed along the widget's bottom edge,
        // which is also where a rate of 0 lies after the shift.
        QPainterPath area = polyline(reads);
        area.lineTo(reads.last().x(), h);
        area.lineTo(reads.first().x(), h);
        area.closeSubpath();
        const QRectF box = area.boundingRect();
        // Starts at the highest read point, not at the widget's top, so the strongest tint stays
        // just under the line's peak even when the writes set the scale and the reads run low.
        QLinearGradient fill(0, box.top(), 0, box.bottom());
        fill.setColorAt(0, Palette::withOpacity(readColor_, 0.3));
        fill.setColorAt(1, Palette::withOpacity(readColor_, 0.02));
        LiveGraphStyle::paintClippedInBands(p, box.toAlignedRect(), 24,
                                            [&] { p.fillPath(area, fill); });
        p.strokePath(polyline(reads),
                     QPen(readColor_, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // Stroked after the reads, so the write line lies on top where the two cross.
        p.strokePath(polyline(writes),
                     QPen(writeColor_, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        LiveGraphStyle::paintPeakLabel(p, bounds, peakLabel(samples_));
    }
    frame_.paintBorder(p, size(), dpr, readColor_);
}

DiskLiveActivityCard::DiskLiveActivityCard(const QColor& accent, DiskMonitoringService* diskService,
                                           QWidget* parent)
    : MonitorCard(QStringLiteral("Live Disk Activity"), QStringLiteral("chart.line.uptrend.xyaxis"),
                  accent, 16, diskService, parent),
      diskService_(diskService) {
    // One orange serves the write tile and the write line, as the accent serves both for reads;
    // the tiles thus act as the graph's legend.
    const QColor orange = LiveGraphStyle::standardOrange();
    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(16);
    read_ = new DiskRateTile(QStringLiteral("Read"), QStringLiteral("arrow.down"), accent, this);
    write_ = new DiskRateTile(QStringLiteral("Write"), QStringLiteral("arrow.up"), orange, this);
    tiles->addWidget(read_, 1);
    tiles->addWidget(write_, 1);
    stack()->addLayout(tiles);
    graph_ = new DiskIOGraph(diskService_->monitor()->history(), accent, orange, this);
    graph_->setFixedHeight(160);
    stack()->addWidget(graph_);
    DiskMonitor* m = diskService_->monitor();
    connect(m, &DiskMonitor::historyChanged, this, &DiskLiveActivityCard::showHistory);
    connect(m, &DiskMonitor::figuresChanged, this, &DiskLiveActivityCard::showFigures);
    // The connections bring later changes only, so the present figures and history are taken over
    // once here.
    showFigures();
    showHistory();
}

void DiskLiveActivityCard::showFigures() {
    const DiskFigures& f = diskService_->monitor()->figures();
    read_->setRate(f.readBytesPerSec);
    write_->setRate(f.writeBytesPerSec);
}

void DiskLiveActivityCard::showHistory() { graph_->setSamples(diskService_->monitor()->history()); }

// value_ is declared, and so initialised, before count_: show() compares against it whenever the
// counter calls. Until a rate arrives the tile reads "0 B/s".
DiskRateTile::DiskRateTile(const QString& label, const QString& symbol, const QColor& color,
                           QWidget* parent)
    : QWidget(parent),
      label_(label),
      symbol_(symbol),
      color_(color),
      value_(formatRate(0)),
      count_(new CountingValue(
          this, [this](double rate) { show(rate); }, 0.01, true)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(sizeHint().height());
}

// Sets only the goal. The counter hands the rates on the way to show(), so the tile's text can
// trail the monitor's figure for a moment.
void DiskRateTile::setRate(double bytesPerSecond) { count_->setTarget(bytesPerSecond); }

void DiskRateTile::show(double bytesPerSecond) {
    const QString text = formatRate(bytesPerSecond);
    // Many steps of a count give the same text: 1536 and 1540 both read "1.5 KB/s", so the second
    // needs no repaint.
    if (text == value_) return;
    value_ = text;
    update();
}

QSize DiskRateTile::sizeHint() const {
    const int text = QFontMetrics(Fonts::caption()).height() + 2 +
                     QFontMetrics(LiveGraphStyle::title3()).height();
    // The taller of the 28 pixel icon and the two text lines decides, with 8 above and below: a
    // text of 34 gives 50. The constructor fixes the tile at this height.
    return {160, 8 + std::max(28, text) + 8};
}

void DiskRateTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath bg;
    bg.addRoundedRect(QRectF(rect()), 10, 10);
    p.fillPath(bg, Palette::withOpacity(color_, 0.06));
    const QRect inner = rect().adjusted(12, 8, -12, -8);
    const QRectF icon(inner.left(), inner.center().y() - 14, 28, 28);
    QPainterPath iconBg;
    iconBg.addRoundedRect(icon, 8, 8);
    p.fillPath(iconBg, Palette::withOpacity(color_, 0.12));
    const QPixmap symbol = Symbols::pixmap(symbol_, color_, 14, devicePixelRatioF());
    // The 7 is half the symbol's size of 14 and centres it in its square; the two must change
    // together.
    p.drawPixmap(QPointF(icon.center().x() - 7, icon.center().y() - 7), symbol);

    const QFontMetrics labelMetrics(Fonts::caption());
    const QFont valueFont = Fonts::monospaced(15, QFont::DemiBold);
    const QFontMetrics valueMetrics(valueFont);
    // Label, gap and value are centred as one block: heights of 14 and 18 make 34, so the label
    // starts 17 above the middle.
    const int textHeight = labelMetrics.height() + 2 + valueMetrics.height();
    const int x = inner.left() + 28 + 10;
    const int top = inner.center().y() - textHeight / 2;
    p.setFont(Fonts::caption());
    p.setPen(Palette::textSecondary());
    p.drawText(QRect(x, top, inner.right() - x, labelMetrics.height()),
               Qt::AlignLeft | Qt::AlignVCenter, label_);
    p.setFont(valueFont);
    p.setPen(Palette::textPrimary());
    p.drawText(QRect(x, top + labelMetrics.height() + 2, inner.right() - x, valueMetrics.height()),
               Qt::AlignLeft | Qt::AlignVCenter, value_);
}
