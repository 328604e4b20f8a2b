#pragma once
// What the status item shows, as plain values: the figures it reads, the texts it prints, the
// points of its sparklines and the shapes of the square tray icon.
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVector>

#include <optional>

// How many samples each gauge's sparkline draws.
constexpr int sparklineSamples = 10;

struct StatusLabelValues {
    double cpu = 0;  // percent
    double memory = 0;
    QVector<double> cpuHistory;  // percent, oldest first
    QVector<double> memoryHistory;
    double download = 0;  // bytes in the last tick
    double upload = 0;
    std::optional<QString> batteryTime;  // "h:mm", only for a present battery with an estimate

    bool operator==(const StatusLabelValues&) const = default;
};

// The battery part of the label: the compact time of a present battery, else nothing.
std::optional<QString> statusBatteryTime(bool isPresent, const std::optional<QString>& compactTime);

// A gauge's whole-number figure, halves away from zero; a non-finite value shows "—".
QString statItemText(double percent);

// The last `sampleCount` values as an open line across a width × height box (origin top left).
QVector<QPointF> sparklinePoints(const QVector<double>& values, double width, double height,
                                 int sampleCount);

// "↓ 1.5K" / "↑ 0B": the two rate rows, without "/s".
QString downloadRateText(double bytes);
QString uploadRateText(double bytes);

// The whole label as one line of text: "C 37 · M 52 · ↓ 1.2K ↑ 0B · B 1:23".
QString statusTooltip(const StatusLabelValues& values);

// The row of the variable-width label, in drawing order.
enum class LabelElement { cpuGauge, memoryGauge, separator, rates, batteryTime };
QVector<LabelElement> labelElements(bool hasBatteryTime);

struct LabelSlot {
    LabelElement element;
    QRectF rect;
};
// Places the elements left to right in a row of the given height; `letterWidth` is the width
// of a gauge's letter in its font. The last slot's right edge plus the outer inset is the width.
QVector<LabelSlot> labelLayout(const QVector<LabelElement>& elements, double letterWidth,
                               double height);
double labelWidth(const QVector<LabelSlot>& slots);

// The square tray icon: two vertical gauges (CPU, then memory) in a side × side box.
struct GaugeIconShapes {
    QRectF cpuTrack, cpuFill;
    QRectF memoryTrack, memoryFill;
};
GaugeIconShapes gaugeIconShapes(int side, double cpu, double memory);
