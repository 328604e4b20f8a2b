/*
 * Turns readings into the texts and coordinates of the popover, using functions that keep no
 * state. Several of them test `!(x > 0)` instead of `x <= 0`, so that NaN ends up at zero along
 * with negative numbers. Placement takes three functions: popoverRoom measures the free space,
 * popoverHeight limits the panel to it and popoverPosition places the result. Room and position
 * must be given the same anchor and area, or they may choose different sides.
 */
#include "menubar/PopoverFigures.h"

#include "core/Formatters.h"
#include "hardware/BatteryInfo.h"

#include <QSize>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {
// `format` goes to a printf-style formatter with one double, so it must hold exactly one
// floating-point conversion.
QString finiteOrDash(double v, const char* format) {
    if (!std::isfinite(v)) return QStringLiteral("—");
    return formatC(format, v);
}
}  // namespace

QString percentText(double percent) { return finiteOrDash(percent, "%.0f%%"); }

QString cpuDetailText(double user, double system) {
    return QStringLiteral("User ") + percentText(user) + QStringLiteral(" · System ") +
           percentText(system);
}

QString usedFreeText(double usedGB, double freeGB) {
    return finiteOrDash(usedGB, "%.1f GB used") + QStringLiteral(" · ") +
           finiteOrDash(freeGB, "%.1f GB free");
}

// 59 gives "59m", 60 gives "1:00" and 125 gives "2:05".
QString durationText(int minutes) {
    if (minutes < 60) return QString::number(minutes) + QLatin1Char('m');
    return formatC("%d:%02d", minutes / 60, minutes % 60);
}

// The first state that applies wins: charging, fully charged, time remaining, then the power
// source. Charging with 65 minutes left and 210 cycles starts "Charging · Full in 1:05 · 210
// cycles", followed by the condition. A time to full below one minute is left out.
QString batterySubtitle(const BatteryInfo& b) {
    QStringList parts;
    if (b.isCharging.value_or(false)) {
        if (b.timeToFullChargeMinutes && *b.timeToFullChargeMinutes >= 1)
            parts << QStringLiteral("Charging · Full in ") +
                         durationText(*b.timeToFullChargeMinutes);
        else
            parts << QStringLiteral("Charging");
    } else if (b.isFullyCharged.value_or(false)) {
        parts << QStringLiteral("Fully Charged");
    } else if (const auto remaining = b.timeRemainingText()) {
        parts << QStringLiteral("On Battery · ") + *remaining + QStringLiteral(" remaining");
    } else {
        parts << b.powerSource.value_or(QStringLiteral("On Battery"));
    }
    if (b.cycleCount) parts << QString::number(*b.cycleCount) + QStringLiteral(" cycles");
    parts << b.healthCondition();
    return parts.join(QStringLiteral(" · "));
}

bool showsBatterySection(const BatteryInfo& b) { return b.isPresent && b.percentage.has_value(); }

QString batteryPercentText(int percentage) {
    return QString::number(percentage) + QLatin1Char('%');
}

double networkPeak(const QVector<double>& history, double rate) {
    // max_element on an empty range returns end(), which must not be dereferenced. A history of
    // zeros returns 0, which sparkGraphPoints treats as a scale of 1.
    if (history.isEmpty()) return std::max(rate, 1.0);
    return *std::max_element(history.begin(), history.end());
}

QString peakText(double peak) {
    return QStringLiteral("Peak ") + formatBytes(peak) + QStringLiteral("/s");
}

QString rateText(const char* arrow, double bytes) {
    return QString::fromUtf8(arrow) + QLatin1Char(' ') + formatBytesCompact(bytes) +
           QStringLiteral("/s");
}

QString sessionText(double download, double upload) {
    return QStringLiteral("Session ") + formatBytes(download) + QStringLiteral(" / ") +
           formatBytes(upload);
}

QVector<QPointF> sparkGraphPoints(const QVector<double>& values, double maxValue, double w,
                                  double h) {
    const int n = values.size();
    // Also keeps the division by n - 1 below from dividing by zero.
    if (n < 2) return {};
    const double s = maxValue > 1 ? maxValue : 1;
    QVector<QPointF> points;
    points.reserve(n);
    for (int i = 0; i < n; ++i) {
        const double f = values[i] / s;
        // y grows downwards, so a larger value gets a smaller y. Values 0, 50 and 100 with a
        // maximum of 100 in a 200 by 40 box give (0, 40), (100, 20) and (200, 0). Values over the
        // scale stop at the top edge; NaN and negative ones lie on the bottom.
        const double y = f > 0 ? h * (1 - std::min(f, 1.0)) : h;
        points.append(QPointF(w * i / (n - 1), y));
    }
    return points;
}

double progressWidth(double fraction, double w) {
    if (!(fraction > 0)) return 0;
    return w * std::min(fraction, 1.0);
}

SliderGeometry sliderGeometry(double value, double W, double H, double trackHeight,
                              double thumbSize) {
    double f = value / 100.0;
    if (!(f > 0)) f = 0;
    if (f > 1) f = 1;
    const double cy = H / 2;
    // The fill is never narrower than the track is high. With W 200 and a 4 px track, value 50
    // fills 0 to 100, while value 0 gives a 4 px fill centred on x 0, reaching 2 px left of the
    // track.
    const double fillWidth = std::max(f * W, trackHeight);
    SliderGeometry g;
    g.track = QRectF(0, cy - trackHeight / 2, W, trackHeight);
    g.fill = QRectF(f * W / 2 - fillWidth / 2, cy - trackHeight / 2, fillWidth, trackHeight);
    g.knob = QRectF(f * W - thumbSize / 2, cy - thumbSize / 2, thumbSize, thumbSize);
    return g;
}

double sliderValue(double x, double W) {
    // The inverse of the knob's centre: x 100 in a width of 200 gives 50. A width of zero or less
    // gives 0 and avoids the division.
    const double p = W > 0 ? x / W : 0;
    if (!(p > 0)) return 0;
    return std::min(p, 1.0) * 100.0;
}

QString volumeText(double volume) {
    if (!std::isfinite(volume)) return QStringLiteral("—");
    // The clamp keeps the rounded value within the range of long long, as converting a double
    // outside it is undefined.
    return QString::number(static_cast<long long>(std::round(std::clamp(volume, -1e15, 1e15))));
}

std::optional<int> halfDayShift(bool pm, int wakeHour) {
    // Hours run from 0 to 23 and noon counts as PM. From hour 7, choosing PM gives 720, which
    // leads to hour 19 on the same day.
    if (pm == (wakeHour >= 12)) return std::nullopt;
    return pm ? 720 : -720;
}

namespace {
// Compares the vertical centres. Equal centres count as a panel at the bottom.
bool anchoredAtTop(const QRect& anchor, const QRect& available) {
    return anchor.y() + anchor.height() / 2 < available.y() + available.height() / 2;
}
}  // namespace

int popoverRoom(const QRect& anchor, const QRect& available) {
    // QRect::bottom() is the last row inside the rectangle: an anchor 30 px high at the top of a
    // 1080 px area gives 1079 - 29 = 1050.
    const int room = anchoredAtTop(anchor, available) ? available.bottom() - anchor.bottom()
                                                      : anchor.top() - available.top();
    return std::clamp(room, 0, available.height());
}

QPoint popoverPosition(const QRect& anchor, const QSize& popover, const QRect& available) {
    const bool panelAtTop = anchoredAtTop(anchor, available);
    int x = anchor.x() + anchor.width() / 2 - popover.width() / 2;
    int y = panelAtTop ? anchor.bottom() + 1 : anchor.top() - popover.height();
    // right() + 1 is the true edge, since right() is the last column inside. The inner max keeps
    // the upper limit from falling below the lower one, which std::clamp requires; a popover wider
    // than the area then starts at its left edge.
    x = std::clamp(x, available.left(),
                   std::max(available.left(), available.right() + 1 - popover.width()));
    y = std::clamp(y, available.top(),
                   std::max(available.top(), available.bottom() + 1 - popover.height()));
    return {x, y};
}

int popoverHeight(int contentHeight, int availableHeight) {
    // The outer max turns a negative height or room into 0.
    return std::max(0, std::min({contentHeight, 820, availableHeight}));
}
