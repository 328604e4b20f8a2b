/*
 * Turns plain figures into the texts, points and rectangles that a status item draws, with no
 * state kept between calls. labelElements picks the parts of the row, labelLayout turns that list
 * into rectangles, and labelWidth reads the row's width from the last rectangle, so the three run
 * in that order. Sparkline and tray icon clamp their percentages to the box, while the texts print
 * figures beyond 100 as they are.
 */
#include "menubar/StatusLabel.h"

#include "core/Formatters.h"

#include <algorithm>
#include <cmath>

namespace {

// y of one percentage in a box of the given height: 0 % and below on the bottom edge, 100 %
// and above on the top edge; anything that is not a number sits on the bottom edge.
double yOf(double value, double height) {
    const double f = value / 100.0;
    // NaN fails every ordered comparison, so the negated test sends it to the bottom edge, where f
    // <= 0 would let it through.
    if (!(f > 0)) return height;
    return height * (1.0 - std::min(f, 1.0));
}

double clampedFraction(double percent) {
    if (!std::isfinite(percent)) return 0;
    return std::clamp(percent / 100.0, 0.0, 1.0);
}

// Widths of the label's parts, in pixels of the row.
constexpr double itemSpacing = 11;
constexpr double gaugeInnerSpacing = 4;
constexpr double sparklineWidth = 26;
constexpr double valueWidth = 18;
constexpr double separatorWidth = 1;
constexpr double ratesWidth = 40;
constexpr double batteryLetterWidth = 7;
constexpr double batteryTimeWidth = 30;
constexpr double outerInset = 5;  // 4 around the label plus 1 around its row

}  // namespace

std::optional<QString> statusBatteryTime(bool isPresent,
                                         const std::optional<QString>& compactTime) {
    if (!isPresent) return std::nullopt;
    return compactTime;
}

QString statItemText(double percent) {
    if (!std::isfinite(percent)) return QStringLiteral("—");
    // Beyond any gauge's range the figure is still printed, just never from an overflowing cast.
    const double r = std::round(percent);
    if (std::fabs(r) > 1e15) return formatC("%.0f", r);
    // The cast also drops the sign of a negative zero: -0.4 rounds to -0.0 and prints as 0.
    return QString::number(static_cast<long long>(r));
}

QVector<QPointF> sparklinePoints(const QVector<double>& values, double width, double height,
                                 int sampleCount) {
    const int count = std::max(0, sampleCount);
    const int n = std::min<int>(values.size(), count);
    const int first = values.size() - n;
    if (n == 0) return {QPointF(0, height / 2), QPointF(width, height / 2)};
    // A single sample would divide by n - 1 = 0 below, so it becomes a level line at its own
    // height.
    if (n == 1) {
        const double y = yOf(values[first], height);
        return {QPointF(0, y), QPointF(width, y)};
    }
    QVector<QPointF> points;
    points.reserve(n);
    // The samples span the full width however few there are: three of them in a width of 26 land
    // at x 0, 13 and 26.
    for (int i = 0; i < n; ++i)
        points.append(QPointF(width * i / (n - 1), yOf(values[first + i], height)));
    return points;
}

QString downloadRateText(double bytes) { return QStringLiteral("↓ ") + formatBytesCompact(bytes); }
QString uploadRateText(double bytes) { return QStringLiteral("↑ ") + formatBytesCompact(bytes); }

QString statusTooltip(const StatusLabelValues& v) {
    QString text = QStringLiteral("C ") + statItemText(v.cpu) + QStringLiteral(" · M ") +
                   statItemText(v.memory) + QStringLiteral(" · ") + downloadRateText(v.download) +
                   QLatin1Char(' ') + uploadRateText(v.upload);
    if (v.batteryTime) text += QStringLiteral(" · B ") + *v.batteryTime;
    return text;
}

QVector<LabelElement> labelElements(bool hasBatteryTime) {
    QVector<LabelElement> e = {LabelElement::cpuGauge, LabelElement::memoryGauge,
                               LabelElement::separator, LabelElement::rates};
    if (hasBatteryTime) e += {LabelElement::separator, LabelElement::batteryTime};
    return e;
}

QVector<LabelSlot> labelLayout(const QVector<LabelElement>& elements, double letterWidth,
                               double height) {
    QVector<LabelSlot> slots;
    double x = outerInset;
    for (LabelElement e : elements) {
        double w = 0;
        switch (e) {
            case LabelElement::cpuGauge:
            case LabelElement::memoryGauge:
                w = letterWidth + gaugeInnerSpacing + sparklineWidth + gaugeInnerSpacing +
                    valueWidth;
                break;
            case LabelElement::separator:
                w = separatorWidth;
                break;
            case LabelElement::rates:
                w = ratesWidth;
                break;
            case LabelElement::batteryTime:
                w = batteryLetterWidth + gaugeInnerSpacing + batteryTimeWidth;
                break;
        }
        // The gap goes before a slot, not after it, so labelWidth has just the inset to add. With
        // letterWidth 8 the gauges span 5 to 65 and 76 to 136, the separator 147 to 148 and the
        // rates 159 to 199, which makes the width 204.
        if (!slots.isEmpty()) x += itemSpacing;
        slots.append({e, QRectF(x, 0, w, height)});
        x += w;
    }
    return slots;
}

double labelWidth(const QVector<LabelSlot>& slots) {
    return slots.isEmpty() ? 2 * outerInset : slots.last().rect.right() + outerInset;
}

GaugeIconShapes gaugeIconShapes(int side, double cpu, double memory) {
    // Two bars with a gap between them and a margin around; at 22 px each bar is 8 px wide.
    const double s = side;
    const double margin = std::round(s * 0.09);
    const double gap = std::max(1.0, std::round(s * 0.09));
    const double barWidth = std::floor((s - 2 * margin - gap) / 2);
    const double top = margin;
    const double h = s - 2 * margin;
    // Centres the bars again after barWidth was rounded down: at side 16 the margin and gap are 1,
    // the bars 6 wide and left is 1, with 2 pixels over at the right.
    const double left = std::floor((s - (2 * barWidth + gap)) / 2);
    auto fill = [&](double x, double percent) {
        // Fills grow up from the bottom in whole pixels: 50 % of an 18 px track is 9, so at side
        // 22 the fill starts at y 11.
        const double fh = std::round(h * clampedFraction(percent));
        return QRectF(x, top + h - fh, barWidth, fh);
    };
    GaugeIconShapes g;
    g.cpuTrack = QRectF(left, top, barWidth, h);
    g.memoryTrack = QRectF(left + barWidth + gap, top, barWidth, h);
    g.cpuFill = fill(g.cpuTrack.x(), cpu);
    g.memoryFill = fill(g.memoryTrack.x(), memory);
    return g;
}
